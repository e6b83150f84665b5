// The game record shared by the game and the search: playing and taking back moves with the
// rights, the en-passant square and the per-position entries, and the draw and end-of-game
// rules built on top of it.
#include <cassert>

#include "engine/engine.h"

namespace {

// Rights a move keeps: those present in the masks of both its from and its to square, so a
// king or rook leaving home, or a rook captured at home, loses exactly its own rights.
constexpr auto CASTLE_MASK = [] {
    struct Table {
        int32_t v[128];
        constexpr int32_t operator[](int i) const { return v[i]; }
    } t{};
    for (int i = 0; i < 128; ++i) {
        t.v[i] = 15;
    }
    t.v[0]   = 13;  // a1
    t.v[4]   = 12;  // e1
    t.v[7]   = 14;  // h1
    t.v[112] = 7;   // a8
    t.v[116] = 3;   // e8
    t.v[119] = 11;  // h8
    return t;
}();

// Squares of a move are 0x88 indices of generated moves; masking keeps a corrupt byte inside
// the table instead of reading beyond it.
constexpr int castle_mask(int sq) {
    return CASTLE_MASK[sq & 127];
}

}  // namespace

void Engine::reset_history() {
    ply      = 0;
    game_ply = 0;
    // Taking back to the first entry must find the en-passant square this position had.
    first_ep_square     = ep_square;
    HistoryEntry& entry = history[0];
    entry.fifty         = 0;
    entry.castle        = castle_rights;
    entry.in_check      = king_attacked(side_to_move) ? 1 : 0;
    entry.key           = hash_key;
}

void Engine::play_move(const Move& played) {
    assert(game_ply + 1 < MAX_HISTORY);
    // A copy, so nothing written below can change the move half-way (callers may pass a move
    // stored in the record itself), and its bytes stay in registers across the calls.
    const Move move = played;
    const int side  = side_to_move;

    // 1. Remember the move in the entry it is played from
    HistoryEntry* entry = &history[game_ply];
    entry->move         = move;
    // The new entry's counters depend only on the move and this entry.
    const int fifty  = (move.piece == PAWN || (move.flags & MOVE_CAPTURE)) ? 0 : entry->fifty + 1;
    const int rights = castle_mask(move.from) & castle_mask(move.to) & entry->castle;

    // 2. Pieces
    make_move(move);

    // 3. Advance the record and the search ply together
    ++game_ply;
    ++ply;
    ++entry;

    // 4. Key before the rights and en-passant terms change: repetition compares these keys
    // with hash_key of later positions, which carry the same lag.
    entry->key = hash_key;

    // 5. Whether the reply starts in check
    entry->in_check = king_attacked(side ^ 1) ? 1 : 0;

    // 6. Fifty-move count
    entry->fifty = fifty;

    // 7. Castling rights
    entry->castle = rights;
    if (rights != castle_rights) {
        hash_key ^= ZOBRIST_CASTLE[rights] ^ ZOBRIST_CASTLE[castle_rights & 15];
        castle_rights = static_cast<int8_t>(rights);
    }

    // 8. En-passant square
    if (move.flags & MOVE_DOUBLE_PUSH) {
        const int passed = (move.from + move.to) / 2;
        if (passed != ep_square) {
            set_ep_square(passed);
        }
    } else if (ep_square != 0) {
        set_ep_square(0);
    }

    // 9. Side to move
    side_to_move = static_cast<int8_t>(side ^ 1);
}

void Engine::take_back() {
    assert(game_ply > 0);

    // 1. Back one entry and one ply
    --game_ply;
    --ply;
    const HistoryEntry& entry = history[game_ply];

    // 2. The side that made the move: the owner of the piece now on its destination. This is
    // the other side in every game and search line; it differs only when a command handed the
    // move to the other side after the move was played, and unmaking for the wrong side would
    // corrupt the piece lists.
    side_to_move = static_cast<int8_t>(board[entry.move.to]->side);

    // 3. Pieces
    unmake_move(entry.move);

    // 4. Castling rights
    if (entry.castle != castle_rights) {
        hash_key ^= ZOBRIST_CASTLE[entry.castle & 15] ^ ZOBRIST_CASTLE[castle_rights & 15];
        castle_rights = static_cast<int8_t>(entry.castle);
    }

    // 5. En-passant square
    const int passed = record_ep_square();
    if (passed != ep_square) {
        set_ep_square(passed);
    }
}

int Engine::record_ep_square() const {
    // Left by the move below, or the one the first position had.
    int passed = 0;
    if (game_ply > 0) {
        const Move& below = history[game_ply - 1].move;
        if (below.flags & MOVE_DOUBLE_PUSH) {
            passed = (below.from + below.to) / 2;
        }
    } else {
        passed = first_ep_square;
    }
    // The square is a right of the side facing the pawn that passed it; after a command handed
    // the move over it belongs to nobody, and a capture onto it would take a pawn that is not
    // there.
    if (passed != 0) {
        const PieceNode* pawn = board[(passed + (side_to_move == WHITE ? -16 : 16)) & 127];
        if (pawn->type != PAWN || pawn->side == side_to_move) {
            passed = 0;
        }
    }
    return passed;
}

bool Engine::is_legal_move(int from, int to) {
    Move list[MAX_MOVES];
    int count = 0;
    generate_captures(list, count);
    generate_noncaptures(list, count);

    for (int i = 0; i < count; ++i) {
        if (list[i].from == from && list[i].to == to) {
            make_move(list[i]);
            const bool legal = !king_attacked(side_to_move);
            unmake_move(list[i]);
            return legal;
        }
    }
    return false;
}

int Engine::repetition_count() const {
    // Only positions with the same side to move since the last capture or pawn move can
    // repeat the current one.
    int lowest = game_ply - history[game_ply].fifty;
    if (lowest < 0) {
        lowest = 0;
    }
    int count = 0;
    for (int k = game_ply - 2; k >= lowest; k -= 2) {
        if (history[k].key == hash_key) {
            ++count;
        }
    }
    return count;
}

bool Engine::check_game_end() {
    // 1. Is there a legal move?
    Move list[MAX_MOVES];
    int count = 0;
    generate_captures(list, count);
    generate_noncaptures(list, count);
    bool any_legal = false;
    for (int i = 0; i < count && !any_legal; ++i) {
        make_move(list[i]);
        any_legal = !king_attacked(side_to_move);
        unmake_move(list[i]);
    }

    // 2. The game goes on unless a draw rule ends it
    if (any_legal) {
        if (repetition_count() == 3) {
            printf("1/2-1/2 {Draw by repetition}\n");
            return true;
        }
        if (history[game_ply].fifty >= 100) {
            printf("1/2-1/2 {Draw by fifty move rule}\n");
            return true;
        }
        if (pawn_count[WHITE] == 0 && pawn_count[BLACK] == 0 && piece_units[WHITE] < 5 &&
            piece_units[BLACK] < 5) {
            // Intentional: the misspelling is the program's own result text.
            printf("1/2-1/2 {Draw by insufficent material}\n");
            return true;
        }
        return false;
    }

    // 3. Mate or stalemate
    if (king_attacked(side_to_move)) {
        printf(side_to_move == BLACK ? "1-0 {White mates}\n" : "0-1 {Black mates}\n");
    } else {
        printf("1/2-1/2 {Stalemate}\n");
    }
    return true;
}

bool Engine::game_record_full() const {
    // A new game move lands on game_ply + 1; the search and the principal-variation walk
    // need GAME_MOVE_RESERVE entries above it.
    const int room_above = MAX_HISTORY - 1 - (game_ply + 1);
    return room_above < GAME_MOVE_RESERVE;
}
