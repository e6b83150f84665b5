// Quiescence search over captures and queen promotions, and the static exchange evaluation
// that orders and prunes them.
#include <bit>

#include "board/attack_test.h"
#include "engine/engine.h"

namespace {

// More sliders than a position of 32 men can hold: every join is a different one.
constexpr int JOIN_CAPACITY = 32;

// By two bit indices (8 x rank + file), from and to: the index in DIRECTIONS of the ray from
// the first square that holds the second, or -1 when they share no line. An x-ray continues
// the ray from the target through the square just left.
constexpr auto LINE_DIRECTION = [] {
    struct Table {
        int8_t v[64][64];
    } t{};
    for (int from = 0; from < 64; ++from) {
        for (int to = 0; to < 64; ++to) {
            t.v[from][to] = -1;
        }
        for (int d = 0; d < 8; ++d) {
            for (int sq = make_square(from % 8, from / 8) + DIRECTIONS[d]; on_board(sq);
                 sq += DIRECTIONS[d]) {
                t.v[from][SQ64[sq]] = static_cast<int8_t>(d);
            }
        }
    }
    return t;
}();

// Pieces of the side that stand where a piece of their kind could attack the square `index`;
// `sliders` receives those that move along a line with it, wherever they stand on it.
uint64_t possible_attackers(const Engine& engine, int side, int index, uint64_t& sliders) {
    const uint64_t* pieces = engine.piece_bits[side];

    sliders = ((pieces[BISHOP] | pieces[QUEEN]) & REACH.diagonal[index]) |
              ((pieces[ROOK] | pieces[QUEEN]) & REACH.straight[index]);
    return (pieces[PAWN] & REACH.pawn[side][index]) | (pieces[KNIGHT] & REACH.knight[index]) |
           (pieces[KING] & REACH.king[index]) | sliders;
}

// Those of `sliders` with a piece between them and the square `index`.
uint64_t blocked_among(uint64_t sliders, int index, uint64_t occupied) {
    const uint64_t* between = BETWEEN[index];  // the table is symmetric
    uint64_t blocked        = 0;
    for (; sliders != 0; sliders &= sliders - 1) {
        const int bit = std::countr_zero(sliders);
        blocked |= static_cast<uint64_t>((between[bit] & occupied) != 0) << bit;
    }
    return blocked;
}

// Whether the first piece beyond the bit `from`, on the line from the bit `index` through it,
// is one of `sliders` (which stand on lines with index and move along them).
bool slider_behind(const Engine& engine, int index, int from, uint64_t sliders) {
    const int d = LINE_DIRECTION.v[index][from];
    if (d < 0) {
        return false;
    }
    const uint64_t beyond = REACH.ray[d][from] & engine.occupied;
    return (beyond & sliders) != 0 && (sliders >> first_bit_along(beyond, d) & 1) != 0;
}

// The attackers of one square during one exchange, as bit sets (8 x rank + file) that the
// piece bits split by type. Each side takes its cheapest attacker first: pawns, knights,
// bishops, rooks, queens, king. Attackers of one side and type have the same value, so the
// order among them matters only through the slider that each one's leaving may bring in
// behind it: with no slider left blocked any of them will do, otherwise they go in the
// order of the rules (pawns in capture-step order, the others in piece-list order). A slider
// that joins by an x-ray comes after the direct attackers of its type, in the order of
// joining.
struct Exchange {
    uint64_t direct[2] = {};  // per side, direct attackers not yet taken
    uint64_t joined[2] = {};  // per side, sliders that joined and are not yet taken
    // Sliders behind the first piece on their line from the target that have not joined.
    uint64_t blocked = 0;
    int8_t join_order[JOIN_CAPACITY];
    int joins = 0;

    // The side's next attacker as a bit index, or -1 when it has none; type receives its
    // piece type.
    int take(const Engine& engine, int side, int& type) {
        const uint64_t* pieces = engine.piece_bits[side];
        const uint64_t all     = direct[side] | joined[side];
        if (all == 0) {
            return -1;
        }
        type = PAWN;
        while ((pieces[type] & all) == 0 && type > KING) {
            --type;
        }
        const uint64_t set = pieces[type] & direct[side];
        int bit;
        if (set != 0) {
            bit = first_in_order(engine, side, type, set);
            direct[side] ^= uint64_t{1} << bit;
        } else {
            bit = first_joined(pieces[type] & joined[side]);
            joined[side] ^= uint64_t{1} << bit;
        }
        return bit;
    }

    int first_in_order(const Engine& engine, int side, int type, uint64_t set) const {
        // White's capture steps are 17 then 15, black's -17 then -15: for white the lower
        // bit first, for black the higher.
        if (type == PAWN) {
            return side == WHITE ? std::countr_zero(set) : 63 - std::countl_zero(set);
        }
        // Knights bring in no slider, so their order never shows.
        if ((set & (set - 1)) != 0 && blocked != 0 && type != KNIGHT) {
            for (const PieceNode* node = engine.piece_list[side][type]; node; node = node->next) {
                const int bit = SQ64[node->square];
                if ((set >> bit & 1) != 0) {
                    return bit;
                }
            }
        }
        return std::countr_zero(set);
    }

    int first_joined(uint64_t set) const {
        if ((set & (set - 1)) != 0) {
            for (int i = 0; i < joins; ++i) {
                if ((set >> join_order[i] & 1) != 0) {
                    return join_order[i];
                }
            }
        }
        return std::countr_zero(set);
    }

    // The piece on `bit` left the target `index`; a slider right behind it on the line
    // joins. Only a blocked slider can be the first piece beyond a piece on the line, and none
    // is found twice, since each square leaves at most once.
    void reveal(const Engine& engine, int index, int bit) {
        const int d = LINE_DIRECTION.v[index][bit];
        if (d < 0) {
            return;  // a knight's step: no line
        }
        const uint64_t beyond = REACH.ray[d][bit] & engine.occupied;
        if ((beyond & blocked) == 0) {
            return;
        }
        const int next      = first_bit_along(beyond, d);
        const uint64_t mark = uint64_t{1} << next;
        if ((blocked & mark) == 0 || joins == JOIN_CAPACITY) {
            return;
        }
        blocked ^= mark;
        joined[engine.board[square_of_bit(next)]->side] |= mark;
        join_order[joins++] = static_cast<int8_t>(next);
    }
};

}  // namespace

int Engine::see(const Move& move) const {
    const int side   = side_to_move;
    const int target = move.to;
    const int from   = move.from;
    if (!on_board(target) || !on_board(from)) {
        return 0;
    }
    const int index = SQ64[target];

    // 1. When the other side can neither capture nor gain an attacker by an x-ray, the exchange
    // ends after the first capture whatever the mover's side holds.
    const int other = side ^ 1;
    uint64_t other_sliders;
    const uint64_t other_reaches = possible_attackers(*this, other, index, other_sliders);
    if (other_reaches == 0) {
        return EXCHANGE_VALUE[move.captured];
    }

    // 2. Sliders with something between them and the target are blocked: they can only join
    // by an x-ray. The other side's come first, since it may have no answer at all.
    uint64_t blocked            = blocked_among(other_sliders, index, occupied);
    const uint64_t other_direct = other_reaches & ~blocked;
    if (other_direct == 0 && !slider_behind(*this, index, SQ64[from], other_sliders)) {
        return EXCHANGE_VALUE[move.captured];
    }
    uint64_t own_sliders;
    const uint64_t own_reaches = possible_attackers(*this, side, index, own_sliders);
    blocked |= blocked_among(own_sliders, index, occupied);

    // 3. Direct attackers of both sides. The moving piece already stands on the target, so it
    // is left out (taking its turn would only pass it over).
    Exchange exchange;
    exchange.blocked       = blocked;
    exchange.direct[other] = other_direct;
    exchange.direct[side]  = own_reaches & ~blocked & ~(uint64_t{1} << SQ64[from]);

    // 4. The capture itself
    int balance   = EXCHANGE_VALUE[move.captured];
    int on_square = EXCHANGE_VALUE[move.piece];
    int to_move   = other;
    int current   = SQ64[from];

    // 5. Alternate captures until one side has none left
    for (;;) {
        if (exchange.blocked != 0) {
            exchange.reveal(*this, index, current);
        }
        int type      = NO_PIECE;
        const int bit = exchange.take(*this, to_move, type);
        if (bit < 0) {
            break;
        }
        // Balance is the gain of the side that just captured
        balance   = on_square - balance;
        on_square = EXCHANGE_VALUE[type];
        to_move ^= 1;
        current = bit;
    }

    // 6. Net gain of the side that started
    return to_move == side ? -balance : balance;
}

int Engine::quiesce(int alpha, int beta) {
    // 1. Count the node
    ++stats.nodes;
    ++stats.qnodes;
    if (ply > stats.seldepth) {
        stats.seldepth = ply;
    }
    PlyRecord& record = ply_records[ply];
    record.best_move  = Move{};

    // 2. Stand pat
    const int stand = evaluate(alpha, beta);
    int best        = stand;

    // 3. The static score may already end the node
    if (stand > alpha) {
        if (stand >= beta) {
            return stand;
        }
        alpha = stand;
    }

    // 4. Last ply record
    if (ply >= MAX_PLY - 1) {
        return stand;
    }

    // 5. Captures and queen promotions
    int count = 0;
    generate_captures(record.moves, count);

    // 6. Score, and drop what loses material or cannot reach alpha
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const Move& move = record.moves[i];
        if (move.captured == KING) {
            // The previous move left its king en prise
            record.move_count = 0;
            return MATE - ply;
        }
        int gain = EXCHANGE_VALUE[move.captured];
        if ((move.flags & MOVE_PROMOTION) != 0) {
            if (move.promotion != QUEEN) {
                continue;
            }
            gain += EXCHANGE_VALUE[QUEEN];
        }
        const int mover = EXCHANGE_VALUE[move.piece];
        int score;
        if (mover < gain) {
            score = gain - mover;
        } else {
            score = see(move);
            if (score < 0) {
                ++stats.see_cuts;
                continue;
            }
        }
        if (score < alpha - stand) {
            ++stats.delta_cuts;
            continue;
        }
        record.moves[kept]  = move;
        record.scores[kept] = score;
        ++kept;
    }
    record.move_count = kept;

    // 7. Best first
    for (int j = 0; j < kept; ++j) {
        pick_best(record, j);
        const Move move = record.moves[j];

        // 1. Play it on the board and step the record and the ply together
        history[game_ply].move = move;
        make_move(move);
        ++game_ply;
        ++ply;

        // 2. A capture never leaves an en-passant square
        if (ep_square != 0) {
            set_ep_square(0);
        }
        side_to_move ^= 1;

        // 3. Child
        const int value = -quiesce(-beta, -alpha);

        // 4. Back; the en-passant square stays cleared, the main search restores its own
        --game_ply;
        --ply;
        side_to_move ^= 1;
        unmake_move(move);

        // 5-6. Fail-soft best and the window
        if (value > best) {
            best = value;
        }
        if (value > alpha) {
            if (value >= beta) {
                return value;
            }
            record.best_move = move;
            alpha            = value;
        }
    }

    // 8. Best of stand pat and the captures
    return best;
}
