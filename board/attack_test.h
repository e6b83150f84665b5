// The attack test and its reach masks, inline for the generators and the game record, whose
// king tests dominate the time of a perft leaf.
#pragma once

#include <bit>
#include <cstdint>

#include "board/piece_list.h"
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

// The bit index of the first square of `line` (some of the squares of a REACH ray in
// direction d) met walking from the ray's origin: the steps of even index in DIRECTIONS go
// toward higher bit indices.
inline int first_bit_along(uint64_t line, int d) {
    return (d & 1) == 0 ? std::countr_zero(line) : 63 - std::countl_zero(line);
}

// The attack test on a square given as 8 x rank + file, by `side`'s pieces `pieces` (bit
// sets by type) among `keep`, with the squares of `occupancy` filled. Masks of the pieces
// that could reach the square stand in for walking the piece lists: the answers are the
// same, and most pieces are dismissed together.
inline bool attacked_by(const uint64_t* pieces, int side, int target, uint64_t keep,
                        uint64_t occupancy) {
    // 1. Pawns, knights and the king: no path to check, so one test covers them.
    const uint64_t steppers = (pieces[PAWN] & REACH.pawn[side][target]) |
                              (pieces[KNIGHT] & REACH.knight[target]) |
                              (pieces[KING] & REACH.king[target]);
    if ((steppers & keep) != 0) {
        return true;
    }
    // 2. Bishops, rooks, queens on a common line with nothing between.
    uint64_t sliders = (((pieces[BISHOP] | pieces[QUEEN]) & REACH.diagonal[target]) |
                        ((pieces[ROOK] | pieces[QUEEN]) & REACH.straight[target])) &
                       keep;
    for (; sliders != 0; sliders &= sliders - 1) {
        if ((BETWEEN[std::countr_zero(sliders)][target] & occupancy) == 0) {
            return true;
        }
    }
    return false;
}

// The same test by the side's pieces on the board.
inline bool attacked_through(const Engine& e, int side, int target, uint64_t keep,
                             uint64_t occupancy) {
    return attacked_by(e.piece_bits[side], side, target, keep, occupancy);
}

// The attack test on the board as it stands.
inline bool attacked_index(const Engine& e, int side, int target) {
    return attacked_through(e, side, target, ~uint64_t{0}, e.occupied);
}

// The attack test, shared by is_attacked and the king tests so that each inlines it. Off the
// board counts as attacked, so a missing king is always "in check".
inline bool attacked(const Engine& e, int side, int sq) {
    return !on_board(sq) || attacked_index(e, side, SQ64[sq]);
}

// Whether the side has exactly one king, the case the tests that read a king's square from
// its bit are made for. (std::has_single_bit would call a library popcount here, the build
// not assuming the instruction.)
inline bool one_king(const Engine& e, int side) {
    const uint64_t kings = e.piece_bits[side][KING];
    return kings != 0 && (kings & (kings - 1)) == 0;
}

// The king test: side's king off the board or attacked by the other side. A lone king's
// square comes from its bit, sparing the walk to its node; the bit and the list agree.
inline bool king_is_attacked(const Engine& e, int side) {
    if (one_king(e, side)) {
        return attacked_index(e, side ^ 1, std::countr_zero(e.piece_bits[side][KING]));
    }
    const PieceNode* king = e.piece_list[side][KING];
    return king == nullptr || attacked(e, side ^ 1, king->square);
}

// Whether `move` of `side`, whose king is its only king, would leave that king attacked: the
// answer of make_move, king_attacked and unmake_move, read from the occupancy the move
// leaves instead of playing it. Only the other side's pieces and the occupied squares decide
// an attack on the king, so what the moving piece becomes does not matter.
inline bool move_exposes_king(const Engine& e, int side, const Move& move) {
    const int from        = move.from;
    const int to          = move.to;
    const uint64_t to_bit = square_bit(to);
    uint64_t occupancy    = (e.occupied & ~square_bit(from)) | to_bit;
    uint64_t keep         = ~uint64_t{0};
    if ((move.flags & MOVE_CAPTURE) != 0) {
        // The victim leaves the other side; en passant it also leaves its own square empty.
        const uint64_t victim = square_bit(victim_square(move));
        if ((move.flags & MOVE_EN_PASSANT) != 0) {
            occupancy &= ~victim;
        }
        keep = ~victim;
    } else if ((move.flags & MOVE_CASTLE) != 0) {
        const CastleSquares c = castle_squares(e.chess960 != 0, from, to);
        occupancy = (e.occupied & ~(square_bit(c.king_from) | square_bit(c.rook_from))) |
                    square_bit(c.king_to) | square_bit(c.rook_to);
        return attacked_through(e, side ^ 1, SQ64[c.king_to], keep, occupancy);
    }
    const int king = move.piece == KING ? SQ64[to] : std::countr_zero(e.piece_bits[side][KING]);
    return attacked_through(e, side ^ 1, king, keep, occupancy);
}

// Whether `move` of `side` would leave the other side's king, its only king, attacked: the
// check flag play_move would find, from the pieces and occupancy the move leaves. Castling
// and king captures are not judged here.
inline bool move_gives_check(const Engine& e, int side, const Move& move) {
    const uint64_t from_bit = square_bit(move.from);
    const uint64_t to_bit   = square_bit(move.to);
    uint64_t occupancy      = (e.occupied & ~from_bit) | to_bit;
    if ((move.flags & MOVE_EN_PASSANT) != 0) {
        occupancy &= ~square_bit(victim_square(move));
    }
    uint64_t pieces[7];
    for (int type = KING; type <= PAWN; ++type) {
        pieces[type] = e.piece_bits[side][type];
    }
    pieces[move.piece] ^= from_bit | to_bit;
    if ((move.flags & MOVE_PROMOTION) != 0) {
        pieces[PAWN] ^= to_bit;
        pieces[move.promotion] ^= to_bit;
    }
    const int king = std::countr_zero(e.piece_bits[side ^ 1][KING]);
    return attacked_by(pieces, side, king, ~uint64_t{0}, occupancy);
}

// The squares between side's king and every enemy slider on one of the king's lines, pieces
// between or not. With the king not in check, only the king, an en-passant capture or a piece
// leaving one of these squares can leave it attacked. Every square when the side has not
// exactly one king.
inline uint64_t pin_lines(const Engine& e, int side) {
    if (!one_king(e, side)) {
        return ~uint64_t{0};
    }
    const int king         = std::countr_zero(e.piece_bits[side][KING]);
    const uint64_t* enemy  = e.piece_bits[side ^ 1];
    uint64_t lines         = 0;
    for (uint64_t sliders = ((enemy[BISHOP] | enemy[QUEEN]) & REACH.diagonal[king]) |
                            ((enemy[ROOK] | enemy[QUEEN]) & REACH.straight[king]);
         sliders != 0; sliders &= sliders - 1) {
        lines |= BETWEEN[std::countr_zero(sliders)][king];
    }
    return lines;
}

// Whether `move` of `side` can give check at all: castling, en passant or a promotion, a
// piece leaving one of `discoveries` (pin_lines(e, side ^ 1)), or a piece arriving where its
// kind reaches the other king, the only king of that side. Holds only when side's pieces do
// not attack that king before the move, as in every legal position; move_gives_check then
// settles what this lets through.
inline bool may_give_check(const Engine& e, int side, const Move& move, uint64_t discoveries) {
    if ((move.flags & (MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION)) != 0 ||
        (discoveries >> SQ64[move.from] & 1) != 0) {
        return true;
    }
    const int king        = std::countr_zero(e.piece_bits[side ^ 1][KING]);
    const uint64_t target = uint64_t{1} << SQ64[move.to];
    switch (move.piece) {
    case PAWN:
        return (REACH.pawn[side][king] & target) != 0;
    case KNIGHT:
        return (REACH.knight[king] & target) != 0;
    case BISHOP:
        return (REACH.diagonal[king] & target) != 0;
    case ROOK:
        return (REACH.straight[king] & target) != 0;
    case QUEEN:
        return ((REACH.diagonal[king] | REACH.straight[king]) & target) != 0;
    default:
        return true;
    }
}

// The squares a move of a piece other than the king must reach to end a check of side's
// king, on `king` (8 x rank + file): the checker's square and the squares between it and the
// king. None when two pieces give check; every square when none does, so that a stale check
// flag rules out nothing. En passant can end a check on a square other than its destination,
// so its moves are not to be judged by these squares.
inline uint64_t check_ending_squares(const Engine& e, int side, int king) {
    const int o            = side ^ 1;
    const uint64_t* pieces = e.piece_bits[o];
    uint64_t checkers      = (pieces[PAWN] & REACH.pawn[o][king]) |
                        (pieces[KNIGHT] & REACH.knight[king]) | (pieces[KING] & REACH.king[king]);
    uint64_t squares = checkers;
    uint64_t sliders = ((pieces[BISHOP] | pieces[QUEEN]) & REACH.diagonal[king]) |
                       ((pieces[ROOK] | pieces[QUEEN]) & REACH.straight[king]);
    for (; sliders != 0; sliders &= sliders - 1) {
        const int bit          = std::countr_zero(sliders);
        const uint64_t between = BETWEEN[bit][king];
        if ((between & e.occupied) == 0) {
            checkers |= uint64_t{1} << bit;
            squares |= between | uint64_t{1} << bit;
        }
    }
    if (checkers == 0) {
        return ~uint64_t{0};
    }
    return (checkers & (checkers - 1)) != 0 ? 0 : squares;
}

// The piece-list order that playing a move and taking it back leaves: the victim of a
// capture, and a pawn that promoted, rejoin their lists as second node. A test that judges
// a move without playing it redoes this, so the lists, and the order of every move list
// generated later, stay as playing it would leave them.
inline void relink_as_played(Engine& e, const Move& move) {
    auto to_second = [](PieceNode*& head, PieceNode* node) {
        const int32_t type = node->type;
        const int32_t side = node->side;
        unlink_node(head, node);
        node->type = type;
        node->side = side;
        link_node(head, node);
    };
    if ((move.flags & MOVE_CAPTURE) != 0) {
        PieceNode* node = e.board[victim_square(move)];
        to_second(e.piece_list[node->side][node->type], node);
    }
    if ((move.flags & MOVE_PROMOTION) != 0) {
        PieceNode* node = e.board[move.from];
        to_second(e.piece_list[node->side][PAWN], node);
    }
}

// The legality test of a position's moves, built once for it: the answer of make_move,
// king_attacked and unmake_move, with the piece lists left as those leave them. A move of a
// piece other than the king, en passant aside, is refused at once when it reaches no
// check-ending square and allowed at once when it leaves no pin line; every other move is
// judged by move_exposes_king. It answers only for a side with exactly one king (`usable`);
// otherwise the caller plays the move and tests.
class LegalityTest {
public:
    LegalityTest(Engine& engine, int side) : e(engine), s(side) {
        usable = one_king(engine, side);
        if (usable) {
            ending = check_ending_squares(engine, side,
                                          std::countr_zero(engine.piece_bits[side][KING]));
            pins   = pin_lines(engine, side);
        }
    }

    bool usable = false;

    // The squares outside which no quiet move of a piece other than the king, promotions
    // aside, can be legal: generating only the others changes no answer and no list.
    uint64_t check_ending() const { return ending; }

    bool exposes(const Move& move) const {
        if ((move.flags & (MOVE_CAPTURE | MOVE_PROMOTION)) != 0) {
            relink_as_played(e, move);
        }
        if (move.piece != KING && (move.flags & MOVE_EN_PASSANT) == 0) {
            if ((ending >> SQ64[move.to] & 1) == 0) {
                return true;
            }
            // It takes or blocks the one checker, or nothing gives check: only leaving a pin
            // line can still expose the king.
            if ((pins >> SQ64[move.from] & 1) == 0) {
                return false;
            }
        }
        return move_exposes_king(e, s, move);
    }

private:
    Engine& e;
    int s;
    uint64_t ending = 0;
    uint64_t pins   = 0;
};
