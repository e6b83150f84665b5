// Quiescence search over captures and queen promotions, and the static exchange evaluation
// that orders and prunes them.
#include <bit>

#include "engine/engine.h"

namespace {

// Attackers of one side are taken cheapest first: pawns, knights, bishops, rooks, queens,
// king. A piece type maps to its list by 6 - type.
constexpr int LIST_COUNT = 6;
constexpr int list_of(int type) {
    return 6 - type;
}

// More attackers of one side and type than any legal position can aim at one square.
constexpr int LIST_CAPACITY = 16;

// Index 0..7 of a unit step (1, -1, 16, -16, 17, -17, 15, -15, the order of DIRECTIONS),
// read at step + 17; the first four are the straight lines.
constexpr auto DIRECTION_INDEX = [] {
    struct Table {
        int8_t v[35];
        constexpr int operator[](int step) const { return v[step + 17]; }
    } t{};
    for (int i = 0; i < 8; ++i) {
        t.v[DIRECTIONS[i] + 17] = static_cast<int8_t>(i);
    }
    return t;
}();

// The attackers of one square, per side and list, each list with its own read position, and
// the sliders whose line to the square is blocked, counted by their step toward it.
struct ExchangeLists {
    int8_t squares[2][LIST_COUNT][LIST_CAPACITY];
    uint8_t count[2][LIST_COUNT] = {};
    uint8_t read[2][LIST_COUNT]  = {};
    uint8_t unread[2]            = {};  // per side, a bit for each list with squares left
    uint8_t blocked[8]           = {};
    // Squares that joined through an x-ray. The x-ray walk starts from an occupied square, so
    // it can never meet a direct attacker: only these need marking.
    uint64_t revealed = 0;

    void add(int side, int list, int sq) {
        uint8_t& n = count[side][list];
        if (n < LIST_CAPACITY) {
            squares[side][list][n++] = static_cast<int8_t>(sq);
            unread[side] |= static_cast<uint8_t>(1 << list);
        }
    }

    // The side's cheapest unread attacker, or -1 when it has none; type receives its piece
    // type, which its list names.
    int take(int side, int& type) {
        if (unread[side] == 0) {
            return -1;
        }
        const int list = std::countr_zero(static_cast<unsigned>(unread[side]));
        uint8_t& r     = read[side][list];
        const int sq   = squares[side][list][r++];
        if (r == count[side][list]) {
            unread[side] &= static_cast<uint8_t>(~(1 << list));
        }
        type = list_of(list);
        return sq;
    }
};

// Per bit index (8 x rank + file), the squares a knight or a king reaches from there and the
// squares on its diagonals and on its rank and file: a side's pieces off these masks cannot
// attack the square, so their lists need no walk. The rays, per direction of DIRECTIONS,
// give the squares between two squares from a table small enough to stay in the cache.
struct ReachMasks {
    uint64_t ray[64][8];
    uint64_t knight[64];
    uint64_t king[64];
    uint64_t diagonal[64];
    uint64_t straight[64];
};

constexpr ReachMasks REACH = [] {
    ReachMasks m{};
    for (int sq = 0; sq < 128; ++sq) {
        if (!on_board(sq)) {
            continue;
        }
        const int i = SQ64[sq];
        for (const int step : KNIGHT_STEPS) {
            if (on_board(sq + step)) {
                m.knight[i] |= uint64_t{1} << SQ64[sq + step];
            }
        }
        for (int d = 0; d < 8; ++d) {
            const int step = DIRECTIONS[d];
            if (on_board(sq + step)) {
                m.king[i] |= uint64_t{1} << SQ64[sq + step];
            }
            for (int to = sq + step; on_board(to); to += step) {
                m.ray[i][d] |= uint64_t{1} << SQ64[to];
            }
            (d < 4 ? m.straight[i] : m.diagonal[i]) |= m.ray[i][d];
        }
    }
    return m;
}();

// The 0x88 square of a bit index.
constexpr int square_of_bit(int bit) {
    return (bit >> 3) * 16 + (bit & 7);
}

// Files the slider on sq, which is on a line with target, as an attacker or as blocked.
template <int TYPE>
int place_slider(const Engine& engine, int side, int sq, int target, ExchangeLists& lists) {
    // The ray from target through sq, less the ray beyond sq and sq itself
    const int away     = DIRECTION_INDEX[direction_entry(sq - target)];
    const int from_bit = SQ64[sq];
    const uint64_t between =
        REACH.ray[SQ64[target]][away] ^ REACH.ray[from_bit][away] ^ (uint64_t{1} << from_bit);
    if ((between & engine.occupied) == 0) {
        lists.add(side, list_of(TYPE), sq);
        return 0;
    }
    // Opposite steps sit next to each other in DIRECTIONS
    ++lists.blocked[away ^ 1];
    return 1;
}

// Returns how many of the side's sliders of this type are blocked on their line to target.
// The pieces on a line with target are taken in list order, which the exchange depends on;
// a lone one is found from its bit without walking the list.
template <int TYPE>
int collect_sliders(const Engine& engine, int side, int target, uint64_t lines,
                    ExchangeLists& lists) {
    const uint64_t aligned = engine.piece_bits[side][TYPE] & lines;
    if (aligned == 0) {
        return 0;
    }
    if ((aligned & (aligned - 1)) == 0) {
        const int sq = square_of_bit(std::countr_zero(aligned));
        return place_slider<TYPE>(engine, side, sq, target, lists);
    }
    int blocked = 0;
    for (const PieceNode* node = engine.piece_list[side][TYPE]; node; node = node->next) {
        const int sq = node->square;
        if ((attack_entry(target - sq) & ATTACK_BIT[TYPE]) != 0) {
            blocked += place_slider<TYPE>(engine, side, sq, target, lists);
        }
    }
    return blocked;
}

// Adds the side's knights or king that reach target, in list order.
template <int TYPE>
void collect_steppers(const Engine& engine, int side, int target, uint64_t reach,
                      ExchangeLists& lists) {
    const uint64_t near = engine.piece_bits[side][TYPE] & reach;
    if (near == 0) {
        return;
    }
    if ((near & (near - 1)) == 0) {
        lists.add(side, list_of(TYPE), square_of_bit(std::countr_zero(near)));
        return;
    }
    for (const PieceNode* node = engine.piece_list[side][TYPE]; node; node = node->next) {
        if (attack_entry(target - node->square) & ATTACK_BIT[TYPE]) {
            lists.add(side, list_of(TYPE), node->square);
        }
    }
}

// Lists one side's attackers of target; returns the number of its blocked sliders.
int collect_attackers(const Engine& engine, int side, int target, ExchangeLists& lists) {
    if (engine.pawn_count[side] > 0) {
        const uint64_t pawns = engine.piece_bits[side][PAWN];
        for (const int step : PAWN_CAPTURE_STEPS[side]) {
            const int sq = target - step;
            if (on_board(sq) && (pawns >> SQ64[sq] & 1) != 0) {
                lists.add(side, list_of(PAWN), sq);
            }
        }
    }
    const int index         = SQ64[target];
    const uint64_t diagonal = REACH.diagonal[index];
    const uint64_t straight = REACH.straight[index];
    collect_steppers<KNIGHT>(engine, side, target, REACH.knight[index], lists);
    collect_steppers<KING>(engine, side, target, REACH.king[index], lists);
    return collect_sliders<BISHOP>(engine, side, target, diagonal, lists) +
           collect_sliders<ROOK>(engine, side, target, straight, lists) +
           collect_sliders<QUEEN>(engine, side, target, diagonal | straight, lists);
}

}  // namespace

int Engine::see(const Move& move) const {
    const int side   = side_to_move;
    const int target = move.to;
    const int from   = move.from;
    if (!on_board(target) || !on_board(from)) {
        return 0;
    }
    ExchangeLists lists;

    // 1. Attackers of both sides on the board as it stands, the moving piece among them.
    // When the other side can neither capture nor gain an attacker by an x-ray, the exchange
    // ends after the first capture whatever the mover's side holds.
    const int other = side ^ 1;
    if (collect_attackers(*this, other, target, lists) == 0 && lists.unread[other] == 0) {
        return EXCHANGE_VALUE[move.captured];
    }
    collect_attackers(*this, side, target, lists);

    // 2. The capture itself
    int balance   = EXCHANGE_VALUE[move.captured];
    int on_square = EXCHANGE_VALUE[move.piece];
    int to_move   = other;
    int current   = from;
    int moved     = board[from]->type;  // the type of the piece that just left current

    // 3. Alternate captures until one side has none left
    for (;;) {
        // 1. A slider behind the piece that just left its line joins the exchange
        if (moved != KNIGHT) {
            const int step = direction_entry(current - target);
            if (step != 0) {
                uint8_t& behind = lists.blocked[DIRECTION_INDEX[-step]];
                if (behind > 0) {
                    int sq = current + step;
                    while (on_board(sq) && board[sq]->type == NO_PIECE) {
                        sq += step;
                    }
                    if (on_board(sq)) {
                        const PieceNode* node = board[sq];
                        const bool straight   = DIRECTION_INDEX[step] < 4;
                        const bool along      = node->type == QUEEN ||
                                           (node->type == ROOK && straight) ||
                                           (node->type == BISHOP && !straight);
                        const uint64_t bit = SQUARE_BIT[SQ64[sq]];
                        if (along && (lists.revealed & bit) == 0) {
                            lists.add(node->side, list_of(node->type), sq);
                            lists.revealed |= bit;
                            --behind;
                        }
                    }
                }
            }
        }

        // 2. The cheapest attacker not yet used
        int type     = NO_PIECE;
        const int sq = lists.take(to_move, type);
        if (sq < 0) {
            break;
        }

        // 3. The moving piece already stands on the target
        if (sq == from) {
            continue;
        }

        // 4. Capture: balance is the gain of the side that just captured
        balance   = on_square - balance;
        on_square = EXCHANGE_VALUE[type];
        to_move ^= 1;
        current = sq;
        moved   = type;
    }

    // 4. Net gain of the side that started
    return to_move == side ? -balance : balance;
}

int Engine::quiesce(int alpha, int beta) {
    // 1. Count the node
    ++stats.nodes;
    ++stats.qnodes;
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
        const Move move = record.moves[i];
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
