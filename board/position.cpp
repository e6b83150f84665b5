// The position's derived state: piece lists, counters, occupancy and keys, rebuilt from the
// board; the consistency check; and the tests that keep unplayable positions out.
#include "board/game_record.h"
#include "board/piece_list.h"
#include "engine/engine.h"

namespace {

// The derived fields as a rebuild computes them, kept apart so that check_position can
// compare without touching the engine's lists.
struct DerivedState {
    int16_t material[2]       = {};
    int8_t pawn_count[2]      = {};
    int8_t piece_units[2]     = {};
    int8_t piece_count[2][7]  = {};
    uint32_t piece_types[2]   = {};
    uint64_t piece_bits[2][7] = {};
    uint64_t occupied         = 0;
    uint64_t hash_key         = 0;
    uint64_t pawn_key         = 0;
};

DerivedState derive(PieceNode* const board[128], int castle_rights, int ep_square) {
    DerivedState d;
    for (int sq = 0; sq < 120; ++sq) {
        if (!on_board(sq) || board[sq]->type == NO_PIECE) {
            continue;
        }
        const int type = board[sq]->type;
        const int side = board[sq]->side;
        if (type == PAWN) {
            d.pawn_count[side] = static_cast<int8_t>(d.pawn_count[side] + 1);
            d.pawn_key ^= ZOBRIST_PIECE[sq][PAWN][side];
        } else {
            d.piece_units[side] = static_cast<int8_t>(d.piece_units[side] + PIECE_UNITS[type]);
        }
        d.piece_count[side][type] = static_cast<int8_t>(d.piece_count[side][type] + 1);
        d.material[side]          = static_cast<int16_t>(d.material[side] + PIECE_VALUE[type]);
        d.piece_types[side] |= PIECE_TYPE_BIT[type];
        d.occupied |= SQUARE_BIT[SQ64[sq]];
        d.piece_bits[side][type] |= SQUARE_BIT[SQ64[sq]];
        d.hash_key ^= ZOBRIST_PIECE[sq][type][side];
    }
    if (ep_square != 0) {
        d.hash_key ^= ZOBRIST_EP[ep_square & 7];
    }
    d.hash_key ^= ZOBRIST_CASTLE[castle_rights & 15];
    return d;
}

bool is_piece(const PieceNode* node, int side, int type) {
    return node->type == type && node->side == side;
}

}  // namespace

void Engine::list_insert(PieceNode* node) {
    link_node(piece_list[node->side][node->type], node);
}

void Engine::list_remove(PieceNode* node) {
    // The list is named by the node's side and type, which removal clears.
    unlink_node(piece_list[node->side][node->type], node);
}

void Engine::rebuild_position() {
    // 1. Clear the lists and counters.
    for (int side = 0; side < 2; ++side) {
        castled[side] = 0;
        for (int type = 0; type < 7; ++type) {
            piece_list[side][type] = nullptr;
        }
    }
    // 2. Lists in board order: the order the generators will follow.
    for (int sq = 0; sq < 120; ++sq) {
        PieceNode* node = board[sq];
        if (on_board(sq) && node->type != NO_PIECE) {
            node->square = sq;
            list_insert(node);
        }
    }
    // 3. and 4. Counters, occupancy and keys.
    const DerivedState d = derive(board, castle_rights, ep_square);
    for (int side = 0; side < 2; ++side) {
        material[side]    = d.material[side];
        pawn_count[side]  = d.pawn_count[side];
        piece_units[side] = d.piece_units[side];
        piece_types[side] = d.piece_types[side];
        for (int type = 0; type < 7; ++type) {
            piece_count[side][type] = d.piece_count[side][type];
            piece_bits[side][type]  = d.piece_bits[side][type];
        }
    }
    occupied = d.occupied;
    hash_key = d.hash_key;
    pawn_key = d.pawn_key;
}

void Engine::set_ep_square(int sq) { replace_ep_square(*this, sq); }

int Engine::king_square(int side) const {
    const PieceNode* king = piece_list[side][KING];
    return king != nullptr ? king->square : -1;
}

bool Engine::check_position() {
    // Every slot holds its own node of the pool, and empty nodes are marked as such.
    bool seen[128] = {};
    for (int sq = 0; sq < 128; ++sq) {
        const PieceNode* node = board[sq];
        if (node < node_pool || node >= node_pool + 128 || seen[node - node_pool]) {
            return false;
        }
        seen[node - node_pool] = true;
        const bool empty       = node->type == NO_PIECE;
        if (node->type < 0 || node->type > PAWN || empty != (node->side == NO_SIDE) ||
            (!empty && (!on_board(sq) || node->side < 0 || node->side > 1 || node->square != sq))) {
            return false;
        }
    }
    // Each list walks forward and back consistently through nodes of its side and type on
    // their squares; with as many nodes as the board has such pieces, every piece is listed
    // exactly once.
    const DerivedState d = derive(board, castle_rights, ep_square);
    for (int side = 0; side < 2; ++side) {
        if (piece_list[side][NO_PIECE] != nullptr || piece_bits[side][NO_PIECE] != 0) {
            return false;
        }
        for (int type = 1; type < 7; ++type) {
            int length            = 0;
            const PieceNode* prev = nullptr;
            for (const PieceNode* node = piece_list[side][type]; node != nullptr;
                 node                  = node->next) {
                if (++length > 64 || node->prev != prev || !is_piece(node, side, type) ||
                    !on_board(node->square) || board[node->square] != node) {
                    return false;
                }
                prev = node;
            }
            if (length != d.piece_count[side][type] || piece_count[side][type] != length ||
                piece_bits[side][type] != d.piece_bits[side][type]) {
                return false;
            }
        }
        if (material[side] != d.material[side] || pawn_count[side] != d.pawn_count[side] ||
            piece_units[side] != d.piece_units[side] || piece_types[side] != d.piece_types[side]) {
            return false;
        }
    }
    return occupied == d.occupied && hash_key == d.hash_key && pawn_key == d.pawn_key;
}

const char* Engine::position_problem() const {
    constexpr int INITIAL_COUNT[7]             = {0, 1, 1, 2, 2, 2, 8};
    constexpr const char* NO_SINGLE_KING[2]    = {"white must have exactly one king",
                                                  "black must have exactly one king"};
    constexpr const char* TOO_MANY_MEN[2]      = {"white has more than 16 men",
                                                  "black has more than 16 men"};
    constexpr const char* TOO_MANY_PROMOTED[2] = {
        "white has more pieces than its pawns could have promoted to",
        "black has more pieces than its pawns could have promoted to"};
    for (int side = 0; side < 2; ++side) {
        if (piece_count[side][KING] != 1) {
            return NO_SINGLE_KING[side];
        }
        // Every piece beyond the initial set stands for a pawn that promoted.
        int men           = 0;
        int pawns_or_more = piece_count[side][PAWN];
        for (int type = KING; type <= PAWN; ++type) {
            men += piece_count[side][type];
            if (type != PAWN && piece_count[side][type] > INITIAL_COUNT[type]) {
                pawns_or_more += piece_count[side][type] - INITIAL_COUNT[type];
            }
        }
        if (men > 16) {
            return TOO_MANY_MEN[side];
        }
        if (pawns_or_more > 8) {
            return TOO_MANY_PROMOTED[side];
        }
        for (const PieceNode* pawn = piece_list[side][PAWN]; pawn != nullptr; pawn = pawn->next) {
            if (rank_of(pawn->square) == 0 || rank_of(pawn->square) == 7) {
                return "a pawn stands on the first or last rank";
            }
        }
    }
    if (king_attacked(side_to_move ^ 1)) {
        return "the side not to move is in check";
    }
    return nullptr;
}

void Engine::drop_unplayable_rights() {
    int rights = castle_rights & 15;
    for (int right = 0; right < 4; ++right) {
        const int side = right >> 1;
        if (!is_piece(board[castling.king_home[side] & 127], side, KING) ||
            !is_piece(board[castling.rook_home[right] & 127], side, ROOK)) {
            rights &= ~(1 << right);
        }
    }
    int ep = ep_square;
    if (ep != 0) {
        // The pawn that double-pushed stands in front of the square it passed, seen from the
        // side to move.
        const int mover      = side_to_move == WHITE ? WHITE : BLACK;
        const int pushed     = ep - PAWN_PUSH[mover];
        const bool plausible = on_board(ep) && rank_of(ep) == (mover == WHITE ? 5 : 2) &&
                               board[ep]->type == NO_PIECE &&
                               is_piece(board[pushed], mover ^ 1, PAWN);
        if (!plausible) {
            ep = 0;
        }
    }
    if (rights != castle_rights || ep != ep_square) {
        castle_rights = static_cast<int8_t>(rights);
        ep_square     = static_cast<int8_t>(ep);
        rebuild_position();
    }
}
