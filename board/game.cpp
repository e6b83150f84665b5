// The game record shared by the game and the search: playing and taking back moves with the
// rights, the en-passant square and the per-position entries, and the draw and end-of-game
// rules built on top of it.
#include "board/game_record.h"
#include "engine/engine.h"

namespace {

bool on_dark_square(int sq) {
    return ((file_of(sq) + rank_of(sq)) & 1) == 0;
}

// Only a position in which no series of legal moves can mate is a draw a GUI accepts as
// insufficient material: a lone king against a king with at most one minor piece, or one
// bishop each on squares of the same colour. Knight against bishop or knight, and bishops on
// opposite colours, can still be mated in a corner, and claiming them forfeits the game.
bool no_mate_possible(const Engine& e) {
    if (e.pawn_count[WHITE] != 0 || e.pawn_count[BLACK] != 0) {
        return false;
    }
    const int minor = PIECE_UNITS[BISHOP];
    if (e.piece_units[WHITE] == 0 || e.piece_units[BLACK] == 0) {
        return e.piece_units[WHITE] <= minor && e.piece_units[BLACK] <= minor;
    }
    if (e.piece_units[WHITE] != minor || e.piece_units[BLACK] != minor ||
        e.piece_count[WHITE][BISHOP] != 1 || e.piece_count[BLACK][BISHOP] != 1) {
        return false;
    }
    return on_dark_square(e.piece_list[WHITE][BISHOP]->square) ==
           on_dark_square(e.piece_list[BLACK][BISHOP]->square);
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
    play_record_move(*this, played);
}

void Engine::take_back() {
    take_back_record_move(*this);
}

int Engine::record_ep_square() const {
    return ep_square_from_record(*this);
}

// An en-passant square is a right of the side facing the pawn that passed it, so it goes when
// the move leaves that side and comes back with it (xboard sends "black" then "white" before
// the engine's first move); the current entry's check flag is the new side's.
void Engine::hand_move_to(int side) {
    if (side == side_to_move) {
        return;
    }
    side_to_move = static_cast<int8_t>(side);
    set_ep_square(record_ep_square());
    history[game_ply].in_check = king_attacked(side) ? 1 : 0;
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
        if (no_mate_possible(*this)) {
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
