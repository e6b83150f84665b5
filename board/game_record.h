// Playing and taking back a move with the game record, inline so that perft's walk and the
// members of game.cpp compile into one body with make, unmake and the king test.
#pragma once

#include <cassert>
#include <cstdint>

#include "board/attack_test.h"
#include "board/make_move.h"
#include "engine/engine.h"

// Rights a move keeps: those present in the masks of both its from and its to square. A
// move's squares are 0x88 indices of generated moves; masking keeps a corrupt byte inside
// the table instead of reading beyond it.
inline int castle_mask(const Engine& e, int sq) {
    return e.castling.mask[sq & 127];
}

// The en-passant square and its key term, changed together; set_ep_square is this.
inline void replace_ep_square(Engine& e, int sq) {
    if (e.ep_square != 0) {
        e.hash_key ^= ZOBRIST_EP[e.ep_square & 7];
    }
    if (sq != 0) {
        e.hash_key ^= ZOBRIST_EP[sq & 7];
    }
    e.ep_square = static_cast<int8_t>(sq);
}

// The en-passant square the record gives the side to move.
inline int ep_square_from_record(const Engine& e) {
    // Left by the move below, or the one the first position had.
    int passed = 0;
    if (e.game_ply > 0) {
        const Move& below = e.history[e.game_ply - 1].move;
        if (below.flags & MOVE_DOUBLE_PUSH) {
            passed = (below.from + below.to) / 2;
        }
    } else {
        passed = e.first_ep_square;
    }
    // The square is a right of the side facing the pawn that passed it; after a command handed
    // the move over it belongs to nobody, and a capture onto it would take a pawn that is not
    // there.
    if (passed != 0) {
        const PieceNode* pawn = e.board[(passed + (e.side_to_move == WHITE ? -16 : 16)) & 127];
        if (pawn->type != PAWN || pawn->side == e.side_to_move) {
            passed = 0;
        }
    }
    return passed;
}

// Steps 4 and 5 of taking back a move: the castling rights `castle` of the current entry, and
// the en-passant square the record gives, whatever the position held before.
inline void restore_record_rights(Engine& e, int castle) {
    if (castle != e.castle_rights) {
        e.hash_key ^= ZOBRIST_CASTLE[castle & 15] ^ ZOBRIST_CASTLE[e.castle_rights & 15];
        e.castle_rights = static_cast<int8_t>(castle);
    }
    const int passed = ep_square_from_record(e);
    if (passed != e.ep_square) {
        replace_ep_square(e, passed);
    }
}

// Without find_check the new entry's check flag is left unwritten: perft's last ply takes
// each of its moves back at once, and no one reads the flag of a position it never expands.
inline void play_record_move(Engine& e, const Move& played, bool find_check = true) {
    assert(e.game_ply + 1 < MAX_HISTORY);
    // A copy, so nothing written below can change the move half-way (callers may pass a move
    // stored in the record itself), and its bytes stay in registers across the calls.
    const Move move = played;
    const int side  = e.side_to_move;

    // 1. Remember the move in the entry it is played from
    HistoryEntry* entry = &e.history[e.game_ply];
    entry->move         = move;
    // The new entry's counters depend only on the move and this entry.
    const int fifty  = (move.piece == PAWN || (move.flags & MOVE_CAPTURE)) ? 0 : entry->fifty + 1;
    const int rights = castle_mask(e, move.from) & castle_mask(e, move.to) & entry->castle;

    // 2. Pieces
    make_pieces(e, move);

    // 3. Advance the record and the search ply together
    ++e.game_ply;
    ++e.ply;
    ++entry;

    // 4. Key before the rights and en-passant terms change: repetition compares these keys
    // with hash_key of later positions, which carry the same lag.
    entry->key = e.hash_key;

    // 5. Whether the reply starts in check
    if (find_check) {
        entry->in_check = king_is_attacked(e, side ^ 1) ? 1 : 0;
    }

    // 6. Fifty-move count
    entry->fifty = fifty;

    // 7. Castling rights
    entry->castle = rights;
    if (rights != e.castle_rights) {
        e.hash_key ^= ZOBRIST_CASTLE[rights] ^ ZOBRIST_CASTLE[e.castle_rights & 15];
        e.castle_rights = static_cast<int8_t>(rights);
    }

    // 8. En-passant square
    if (move.flags & MOVE_DOUBLE_PUSH) {
        const int passed = (move.from + move.to) / 2;
        if (passed != e.ep_square) {
            replace_ep_square(e, passed);
        }
    } else if (e.ep_square != 0) {
        replace_ep_square(e, 0);
    }

    // 9. Side to move
    e.side_to_move = static_cast<int8_t>(side ^ 1);
}

inline void take_back_record_move(Engine& e) {
    assert(e.game_ply > 0);

    // 1. Back one entry and one ply
    --e.game_ply;
    --e.ply;
    // Copies of what is read, so the byte-wide stores below need not reload it.
    const HistoryEntry& entry = e.history[e.game_ply];
    const Move move           = entry.move;
    const int castle          = entry.castle;

    // 2. The side that made the move: the owner of the piece now on its destination. This is
    // the other side in every game and search line; it differs only when a command handed the
    // move to the other side after the move was played, and unmaking for the wrong side would
    // corrupt the piece lists. A Chess960 castling may leave its destination, the rook's
    // square, empty: its side is that of the first rank it was played on.
    e.side_to_move = static_cast<int8_t>((move.flags & MOVE_CASTLE) != 0 ? move.from >> 6
                                                                         : e.board[move.to]->side);

    // 3. Pieces
    unmake_pieces(e, move);

    // 4. and 5.
    restore_record_rights(e, castle);
}
