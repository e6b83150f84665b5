// Playing and taking back one move on the board: the captures, castling and promotions that
// the inline quiet path (make_move.h) hands over, and the members built on it.
#include "board/make_move.h"

namespace {

inline uint64_t zobrist(int sq, int type, int side) {
    return ZOBRIST_PIECE[sq][type][side];
}

// Occupancy and key terms of the captured piece, toggled the same way both ways.
inline void victim_terms(Engine& e, int sq, int type, int side) {
    e.occupied ^= square_bit(sq);
    e.piece_bits[side][type] ^= square_bit(sq);
    e.hash_key ^= zobrist(sq, type, side);
    if (type == PAWN) {
        e.pawn_key ^= zobrist(sq, type, side);
    }
}

// Both castling pieces from their squares to their targets, whichever of the four squares
// coincide: in Chess960 the king or the rook may stay where it is, or land on the other's
// square. The empty nodes on the targets go to the squares left empty.
void place_castlers(Engine& e, int side, const CastleSquares& c) {
    PieceNode* king = e.board[c.king_from];
    PieceNode* rook = e.board[c.rook_from];
    PieceNode* spare[2];
    int spares = 0;
    for (const int sq : {c.king_to, c.rook_to}) {
        if (sq != c.king_from && sq != c.rook_from) {
            spare[spares++] = e.board[sq];
        }
    }
    for (const int sq : {c.king_from, c.rook_from}) {
        if (sq != c.king_to && sq != c.rook_to) {
            PieceNode* node = spare[--spares];
            e.board[sq]     = node;
            node->square    = sq;
        }
    }
    e.board[c.king_to] = king;
    king->square       = c.king_to;
    e.board[c.rook_to] = rook;
    rook->square       = c.rook_to;
    // The terms are XORs, so a king and rook trading squares cancel on the occupancy as they
    // should; a piece that stays has no terms at all.
    if (c.king_from != c.king_to) {
        move_terms(e, c.king_from, c.king_to, KING, side);
    }
    if (c.rook_from != c.rook_to) {
        move_terms(e, c.rook_from, c.rook_to, ROOK, side);
    }
}

constexpr CastleSquares reversed(const CastleSquares& c) {
    return {c.king_to, c.king_from, c.rook_to, c.rook_from};
}

// Counters of a pawn of `side` turning into `promoted` (direction +1) or back (-1).
inline void promotion_counts(Engine& e, int side, int promoted, int direction) {
    e.pawn_count[side] = static_cast<int8_t>(e.pawn_count[side] - direction);
    e.piece_units[side] =
        static_cast<int8_t>(e.piece_units[side] + direction * PIECE_UNITS[promoted]);
    e.material[side] =
        static_cast<int16_t>(e.material[side] + direction * (PIECE_VALUE[promoted] - 100));
}

}  // namespace

// Steps 4 to 6 of make_move: captures, the castling rook and promotions, kept off the path of
// quiet moves.
void make_special(Engine& e, const Move& move) {
    const int s = e.side_to_move;
    const int o = s ^ 1;
    const int f = move.from;
    const int t = move.to;
    // 4. The victim leaves its list; its node stays behind as an empty-square node.
    if (move.flags & MOVE_CAPTURE) {
        const int captured = move.captured;
        const int q        = victim_square(move);
        // Without en passant the victim's node was swapped onto the origin.
        PieceNode* victim = e.board[q == t ? f : q];
        victim_terms(e, q, captured, o);
        unlink_node(e.piece_list[o][captured], victim);
        if (captured == PAWN) {
            --e.pawn_count[o];
        } else {
            e.piece_units[o] = static_cast<int8_t>(e.piece_units[o] - PIECE_UNITS[captured]);
        }
        if (--e.piece_count[o][captured] == 0) {
            e.piece_types[o] ^= PIECE_TYPE_BIT[captured];
        }
        e.material[o] = static_cast<int16_t>(e.material[o] - PIECE_VALUE[captured]);
    }
    // 5. Castling brings the rook across.
    if (move.flags & MOVE_CASTLE) {
        e.castled[s] = t > f ? 1 : 2;
        if (!e.chess960) {
            const CastleSquares c = castle_squares(false, f, t);
            swap_nodes(e, c.rook_from, c.rook_to);
            move_terms(e, c.rook_from, c.rook_to, ROOK, s);
        } else {
            // The quiet path stepped the king onto its rook: undo that, then place both.
            swap_nodes(e, t, f);
            move_terms(e, t, f, KING, s);
            place_castlers(e, s, castle_squares(true, f, t));
        }
    } else if (move.flags & MOVE_PROMOTION) {
        // 6. The pawn's node becomes the new piece and joins that list.
        const int promoted = move.promotion;
        PieceNode* node    = e.board[t];
        unlink_node(e.piece_list[s][PAWN], node);
        node->type = promoted;
        node->side = s;
        link_node(e.piece_list[s][promoted], node);
        e.hash_key ^= zobrist(t, PAWN, s) ^ zobrist(t, promoted, s);
        e.pawn_key ^= zobrist(t, PAWN, s);
        e.piece_bits[s][PAWN] ^= square_bit(t);
        e.piece_bits[s][promoted] ^= square_bit(t);
        promotion_counts(e, s, promoted, 1);
        ++e.piece_count[s][promoted];
        if (--e.piece_count[s][PAWN] == 0) {
            e.piece_types[s] ^= PIECE_TYPE_BIT[PAWN];
        }
        e.piece_types[s] |= PIECE_TYPE_BIT[promoted];
    }
}

// Step 1 of unmake_move: the promoted piece turns back into a pawn, or the rook goes home.
void unmake_promotion_or_castle(Engine& e, const Move& move) {
    const int s = e.side_to_move;
    const int f = move.from;
    const int t = move.to;
    if (move.flags & MOVE_PROMOTION) {
        const int promoted = move.promotion;
        PieceNode* node    = e.board[t];
        unlink_node(e.piece_list[s][promoted], node);
        node->type = PAWN;
        node->side = s;
        link_node(e.piece_list[s][PAWN], node);
        e.hash_key ^= zobrist(t, PAWN, s) ^ zobrist(t, promoted, s);
        e.pawn_key ^= zobrist(t, PAWN, s);
        e.piece_bits[s][PAWN] ^= square_bit(t);
        e.piece_bits[s][promoted] ^= square_bit(t);
        promotion_counts(e, s, promoted, -1);
        ++e.piece_count[s][PAWN];
        if (--e.piece_count[s][promoted] == 0) {
            e.piece_types[s] ^= PIECE_TYPE_BIT[promoted];
        }
        e.piece_types[s] |= PIECE_TYPE_BIT[PAWN];
    } else if (move.flags & MOVE_CASTLE) {
        e.castled[s] = 0;
        if (!e.chess960) {
            const CastleSquares c = castle_squares(false, f, t);
            swap_nodes(e, c.rook_to, c.rook_from);
            move_terms(e, c.rook_to, c.rook_from, ROOK, s);
        } else {
            // Both go home; the quiet path then steps the king back from the rook's square,
            // so the king is set there for it.
            place_castlers(e, s, reversed(castle_squares(true, f, t)));
            swap_nodes(e, f, t);
            move_terms(e, f, t, KING, s);
        }
    }
}

// Step 4 of unmake_move: the victim's node comes back to life, second in its list.
void restore_victim(Engine& e, const Move& move) {
    const int o        = e.side_to_move ^ 1;
    const int captured = move.captured;
    const int q        = victim_square(move);
    PieceNode* victim  = e.board[q];
    victim_terms(e, q, captured, o);
    victim->type = captured;
    victim->side = o;
    link_node(e.piece_list[o][captured], victim);
    if (captured == PAWN) {
        ++e.pawn_count[o];
    } else {
        e.piece_units[o] = static_cast<int8_t>(e.piece_units[o] + PIECE_UNITS[captured]);
    }
    ++e.piece_count[o][captured];
    e.piece_types[o] |= PIECE_TYPE_BIT[captured];
    e.material[o] = static_cast<int16_t>(e.material[o] + PIECE_VALUE[captured]);
}

void Engine::make_move(const Move& move) {
    make_pieces(*this, move);
}

void Engine::unmake_move(const Move& move) {
    unmake_pieces(*this, move);
}
