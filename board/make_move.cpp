// Playing and taking back one move on the board: node swaps, list updates and XOR key
// updates. Side to move, castling rights and the en-passant square are the caller's.
#include <cassert>

#include "board/piece_list.h"
#include "engine/engine.h"

namespace {

inline uint64_t bit(int sq) {
    return uint64_t{1} << SQ64[sq];
}

inline uint64_t zobrist(int sq, int type, int side) {
    return ZOBRIST_PIECE[sq][type][side];
}

// The square of the pawn an en-passant capture takes: behind the destination.
inline int en_passant_victim(int from, int to) {
    return to > from ? to - 16 : to + 16;
}

// Rook squares of a castling move: from, then to.
inline int castle_rook_from(int from, int to) {
    return to > from ? to + 1 : to - 2;
}
inline int castle_rook_to(int from, int to) {
    return to > from ? to - 1 : to + 1;
}

}  // namespace

void Engine::make_move(const Move& move) {
    const int s     = side_to_move;
    const int o     = s ^ 1;
    const int f     = move.from;
    const int t     = move.to;
    const int piece = move.piece;
    const int flags = move.flags;
    // 1. Swap the mover's node with the node on the destination.
    PieceNode* mover  = board[f];
    PieceNode* target = board[t];
    board[t]          = mover;
    board[f]          = target;
    mover->square     = t;
    target->square    = f;
    // 2. and 3. Occupancy and keys of the mover.
    occupied ^= bit(t) | bit(f);
    piece_bits[s][piece] ^= bit(t) | bit(f);
    const uint64_t moved = zobrist(t, piece, s) ^ zobrist(f, piece, s);
    hash_key ^= moved;
    if (piece == PAWN) {
        pawn_key ^= moved;
    }
    // 4. The victim leaves its list; its node stays behind as an empty-square node.
    if (flags & MOVE_CAPTURE) {
        const int captured = move.captured;
        PieceNode* victim  = target;
        if (flags & MOVE_EN_PASSANT) {
            const int q = en_passant_victim(f, t);
            occupied ^= bit(q);
            piece_bits[o][captured] ^= bit(q);
            hash_key ^= zobrist(q, captured, o);
            pawn_key ^= zobrist(q, captured, o);
            victim = board[q];
        } else {
            occupied ^= bit(t);
            piece_bits[o][captured] ^= bit(t);
            hash_key ^= zobrist(t, captured, o);
            if (captured == PAWN) {
                pawn_key ^= zobrist(t, captured, o);
            }
        }
        unlink_node(piece_list[o][captured], victim);
        if (captured == PAWN) {
            --pawn_count[o];
        } else {
            piece_units[o] = static_cast<int8_t>(piece_units[o] - PIECE_UNITS[captured]);
        }
        if (--piece_count[o][captured] == 0) {
            piece_types[o] ^= PIECE_TYPE_BIT[captured];
        }
        material[o] = static_cast<int16_t>(material[o] - PIECE_VALUE[captured]);
    }
    // 5. Castling brings the rook across.
    if (flags & MOVE_CASTLE) {
        const int rf     = castle_rook_from(f, t);
        const int rt     = castle_rook_to(f, t);
        castled[s]       = t > f ? 1 : 2;
        PieceNode* rook  = board[rf];
        PieceNode* empty = board[rt];
        board[rt]        = rook;
        board[rf]        = empty;
        rook->square     = rt;
        empty->square    = rf;
        occupied ^= bit(rf) | bit(rt);
        piece_bits[s][ROOK] ^= bit(rf) | bit(rt);
        hash_key ^= zobrist(rt, ROOK, s) ^ zobrist(rf, ROOK, s);
    } else if (flags & MOVE_PROMOTION) {
        // 6. The pawn's node becomes the new piece and joins that list.
        const int promoted = move.promotion;
        unlink_node(piece_list[s][PAWN], mover);
        mover->type = promoted;
        mover->side = s;
        link_node(piece_list[s][promoted], mover);
        hash_key ^= zobrist(t, PAWN, s) ^ zobrist(t, promoted, s);
        pawn_key ^= zobrist(t, PAWN, s);
        piece_bits[s][PAWN] ^= bit(t);
        piece_bits[s][promoted] ^= bit(t);
        --pawn_count[s];
        piece_units[s] = static_cast<int8_t>(piece_units[s] + PIECE_UNITS[promoted]);
        ++piece_count[s][promoted];
        if (--piece_count[s][PAWN] == 0) {
            piece_types[s] ^= PIECE_TYPE_BIT[PAWN];
        }
        piece_types[s] |= PIECE_TYPE_BIT[promoted];
        material[s] = static_cast<int16_t>(material[s] + PIECE_VALUE[promoted] - 100);
    }
#ifndef NDEBUG
    assert(check_position());
#endif
}

void Engine::unmake_move(const Move& move) {
    const int s     = side_to_move;
    const int o     = s ^ 1;
    const int f     = move.from;
    const int t     = move.to;
    const int piece = move.piece;
    const int flags = move.flags;
    // 1. Undo the promotion or the rook's castling move.
    if (flags & MOVE_PROMOTION) {
        const int promoted = move.promotion;
        PieceNode* node    = board[t];
        unlink_node(piece_list[s][promoted], node);
        node->type = PAWN;
        node->side = s;
        link_node(piece_list[s][PAWN], node);
        hash_key ^= zobrist(t, PAWN, s) ^ zobrist(t, promoted, s);
        pawn_key ^= zobrist(t, PAWN, s);
        piece_bits[s][PAWN] ^= bit(t);
        piece_bits[s][promoted] ^= bit(t);
        ++pawn_count[s];
        piece_units[s] = static_cast<int8_t>(piece_units[s] - PIECE_UNITS[promoted]);
        ++piece_count[s][PAWN];
        if (--piece_count[s][promoted] == 0) {
            piece_types[s] ^= PIECE_TYPE_BIT[promoted];
        }
        piece_types[s] |= PIECE_TYPE_BIT[PAWN];
        material[s] = static_cast<int16_t>(material[s] - (PIECE_VALUE[promoted] - 100));
    } else if (flags & MOVE_CASTLE) {
        const int rf     = castle_rook_from(f, t);
        const int rt     = castle_rook_to(f, t);
        castled[s]       = 0;
        PieceNode* rook  = board[rt];
        PieceNode* empty = board[rf];
        board[rf]        = rook;
        board[rt]        = empty;
        rook->square     = rf;
        empty->square    = rt;
        occupied ^= bit(rf) | bit(rt);
        piece_bits[s][ROOK] ^= bit(rf) | bit(rt);
        hash_key ^= zobrist(rt, ROOK, s) ^ zobrist(rf, ROOK, s);
    }
    // 2. and 3. Swap back, with occupancy and keys.
    PieceNode* mover  = board[t];
    PieceNode* target = board[f];
    board[f]          = mover;
    board[t]          = target;
    mover->square     = f;
    target->square    = t;
    occupied ^= bit(f) | bit(t);
    piece_bits[s][piece] ^= bit(f) | bit(t);
    const uint64_t moved = zobrist(f, piece, s) ^ zobrist(t, piece, s);
    hash_key ^= moved;
    if (piece == PAWN) {
        pawn_key ^= moved;
    }
    // 4. The victim's node comes back to life, second in its list.
    if (flags & MOVE_CAPTURE) {
        const int captured = move.captured;
        PieceNode* victim  = target;
        if (flags & MOVE_EN_PASSANT) {
            const int q = en_passant_victim(f, t);
            occupied ^= bit(q);
            piece_bits[o][captured] ^= bit(q);
            hash_key ^= zobrist(q, captured, o);
            pawn_key ^= zobrist(q, captured, o);
            victim = board[q];
        } else {
            occupied ^= bit(t);
            piece_bits[o][captured] ^= bit(t);
            hash_key ^= zobrist(t, captured, o);
            if (captured == PAWN) {
                pawn_key ^= zobrist(t, captured, o);
            }
        }
        victim->type = captured;
        victim->side = o;
        link_node(piece_list[o][captured], victim);
        if (captured == PAWN) {
            ++pawn_count[o];
        } else {
            piece_units[o] = static_cast<int8_t>(piece_units[o] + PIECE_UNITS[captured]);
        }
        ++piece_count[o][captured];
        piece_types[o] |= PIECE_TYPE_BIT[captured];
        material[o] = static_cast<int16_t>(material[o] + PIECE_VALUE[captured]);
    }
#ifndef NDEBUG
    assert(check_position());
#endif
}
