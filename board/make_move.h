// The quiet path of make and unmake, inline so that the game record's play and take-back
// compile into one body with it; captures, castling and promotions stay out of line in
// make_move.cpp. Side to move, castling rights and the en-passant square are the caller's.
#pragma once

#include <cassert>
#include <cstdint>

#include "board/piece_list.h"
#include "engine/engine.h"

inline constexpr int SPECIAL_MOVE_FLAGS = MOVE_CAPTURE | MOVE_CASTLE | MOVE_PROMOTION;

// Swaps the nodes of two squares: the piece's node goes to `to`, to's node (empty, or a victim
// already taken off its list) comes to `from`. No node is created or destroyed.
inline void swap_nodes(Engine& e, int from, int to) {
    PieceNode* piece = e.board[from];
    PieceNode* other = e.board[to];
    e.board[to]      = piece;
    e.board[from]    = other;
    piece->square    = to;
    other->square    = from;
}

// Occupancy and key terms of a piece of `type` and `side` moving between two squares; the
// same XORs move it back. Without KEYS the keys are left to the caller.
template <bool KEYS = true>
inline void move_terms(Engine& e, int from, int to, int type, int side) {
    const uint64_t squares = square_bit(from) | square_bit(to);
    e.occupied ^= squares;
    e.piece_bits[side][type] ^= squares;
    if constexpr (KEYS) {
        const uint64_t moved = ZOBRIST_PIECE[from][type][side] ^ ZOBRIST_PIECE[to][type][side];
        e.hash_key ^= moved;
        if (type == PAWN) {
            e.pawn_key ^= moved;
        }
    }
}

// Steps 4 to 6 of make_pieces, and steps 1 and 4 of unmake_pieces.
void make_special(Engine& e, const Move& move);
void unmake_promotion_or_castle(Engine& e, const Move& move);
void restore_victim(Engine& e, const Move& move);

inline void make_pieces(Engine& e, const Move& move) {
    // 1. to 3. Swap the mover's node with the destination's, with occupancy and keys.
    swap_nodes(e, move.from, move.to);
    move_terms(e, move.from, move.to, move.piece, e.side_to_move);
    // 4. to 6. Captures, castling, promotions.
    if (move.flags & SPECIAL_MOVE_FLAGS) {
        make_special(e, move);
    }
    assert(e.check_position());
}

// Without KEYS the mover's key terms are not taken back: the caller restores both keys.
template <bool KEYS = true>
inline void unmake_pieces(Engine& e, const Move& move) {
    // 1. Promotion or the castling rook.
    if (move.flags & (MOVE_PROMOTION | MOVE_CASTLE)) {
        unmake_promotion_or_castle(e, move);
    }
    // 2. and 3. Swap back, with occupancy and keys.
    swap_nodes(e, move.to, move.from);
    move_terms<KEYS>(e, move.from, move.to, move.piece, e.side_to_move);
    // 4. The victim.
    if (move.flags & MOVE_CAPTURE) {
        restore_victim(e, move);
    }
    assert(!KEYS || e.check_position());
}
