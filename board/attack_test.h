// The attack test and its reach masks, inline for the generators and the game record, whose
// king tests dominate the time of a perft leaf.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/engine.h"

// Reach masks by 0..63 square, for the attack test: where a piece of a kind must stand to
// attack the square (sliders: anywhere on a common line, the path is checked afterwards).
struct ReachTables {
    uint64_t pawn[2][64];
    uint64_t knight[64];
    uint64_t king[64];
    uint64_t diagonal[64];
    uint64_t straight[64];
    uint64_t ray[8][64];  // by DIRECTIONS index: the squares from here to the edge
};

inline constexpr ReachTables REACH = [] {
    ReachTables r{};
    auto add = [](uint64_t& mask, int sq) {
        if (on_board(sq)) {
            mask |= uint64_t{1} << SQ64[sq];
        }
    };
    for (int i = 0; i < 64; ++i) {
        const int sq = make_square(i % 8, i / 8);
        for (int side = 0; side < 2; ++side) {
            for (const int step : PAWN_CAPTURE_STEPS[side]) {
                add(r.pawn[side][i], sq - step);
            }
        }
        for (int d = 0; d < 8; ++d) {
            add(r.knight[i], sq + KNIGHT_STEPS[d]);
            add(r.king[i], sq + DIRECTIONS[d]);
            for (int t = sq + DIRECTIONS[d]; on_board(t); t += DIRECTIONS[d]) {
                add(r.ray[d][i], t);
            }
            (d < 4 ? r.straight[i] : r.diagonal[i]) |= r.ray[d][i];
        }
    }
    return r;
}();

// The 0x88 square of a bit index.
constexpr int square_of_bit(int bit) {
    return (bit >> 3) * 16 + (bit & 7);
}

// The bit index of the first square of `line` (some of the squares of a REACH ray in
// direction d) met walking from the ray's origin: the steps of even index in DIRECTIONS go
// toward higher bit indices.
inline int first_bit_along(uint64_t line, int d) {
    return (d & 1) == 0 ? std::countr_zero(line) : 63 - std::countl_zero(line);
}

// The attack test on a square given as 8 x rank + file. Masks of the pieces that could reach
// the square stand in for walking the piece lists: the answers are the same, and most pieces
// are dismissed together.
inline bool attacked_index(const Engine& e, int side, int target) {
    const uint64_t* pieces = e.piece_bits[side];
    // 1. Pawns, knights and the king: no path to check, so one test covers them.
    const uint64_t steppers = (pieces[PAWN] & REACH.pawn[side][target]) |
                              (pieces[KNIGHT] & REACH.knight[target]) |
                              (pieces[KING] & REACH.king[target]);
    if (steppers != 0) {
        return true;
    }
    // 2. Bishops, rooks, queens on a common line with nothing between.
    uint64_t sliders = ((pieces[BISHOP] | pieces[QUEEN]) & REACH.diagonal[target]) |
                       ((pieces[ROOK] | pieces[QUEEN]) & REACH.straight[target]);
    for (; sliders != 0; sliders &= sliders - 1) {
        if ((BETWEEN[std::countr_zero(sliders)][target] & e.occupied) == 0) {
            return true;
        }
    }
    return false;
}

// The attack test, shared by is_attacked and the king tests so that each inlines it. Off the
// board counts as attacked, so a missing king is always "in check".
inline bool attacked(const Engine& e, int side, int sq) {
    return !on_board(sq) || attacked_index(e, side, SQ64[sq]);
}

// The king test: side's king off the board or attacked by the other side. A lone king's
// square comes from its bit, sparing the walk to its node; the bit and the list agree.
inline bool king_is_attacked(const Engine& e, int side) {
    const uint64_t kings = e.piece_bits[side][KING];
    if (kings != 0 && (kings & (kings - 1)) == 0) {
        return attacked_index(e, side ^ 1, std::countr_zero(kings));
    }
    const PieceNode* king = e.piece_list[side][KING];
    return king == nullptr || attacked(e, side ^ 1, king->square);
}
