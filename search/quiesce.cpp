// Quiescence search over captures and queen promotions, and the static exchange evaluation
// that orders and prunes them.
#include <bit>

#include "board/attack_test.h"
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

// The attackers of one square, per side and list, each list with its own read position.
struct ExchangeLists {
    int8_t squares[2][LIST_COUNT][LIST_CAPACITY];
    uint8_t count[2][LIST_COUNT] = {};
    uint8_t read[2][LIST_COUNT]  = {};
    uint8_t unread[2]            = {};  // per side, a bit for each list with squares left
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

// Adds the side's pieces of one type among `found` in piece-list order, the order the
// exchange takes them in; a lone one comes from its bit without walking the list.
template <int TYPE>
void add_in_list_order(const Engine& engine, int side, uint64_t found, ExchangeLists& lists) {
    if (found == 0) {
        return;
    }
    if ((found & (found - 1)) == 0) {
        lists.add(side, list_of(TYPE), square_of_bit(std::countr_zero(found)));
        return;
    }
    for (const PieceNode* node = engine.piece_list[side][TYPE]; node; node = node->next) {
        if ((found >> SQ64[node->square] & 1) != 0) {
            lists.add(side, list_of(TYPE), node->square);
        }
    }
}

// Lists one side's direct attackers of target. A slider attacks it when it is the first
// piece on its line from target: `nearest` holds those first pieces, diagonal and straight.
void collect_attackers(const Engine& engine, int side, int target, uint64_t nearest_diagonal,
                       uint64_t nearest_straight, ExchangeLists& lists) {
    const uint64_t* pieces = engine.piece_bits[side];
    const int index        = SQ64[target];
    // Pawns in the order of the side's capture steps (white 17 then 15, black -17 then -15):
    // for white the lower bit first, for black the higher.
    for (uint64_t pawns = pieces[PAWN] & REACH.pawn[side][index]; pawns != 0;) {
        const int bit = side == WHITE ? std::countr_zero(pawns) : 63 - std::countl_zero(pawns);
        lists.add(side, list_of(PAWN), square_of_bit(bit));
        pawns ^= uint64_t{1} << bit;
    }
    add_in_list_order<KNIGHT>(engine, side, pieces[KNIGHT] & REACH.knight[index], lists);
    add_in_list_order<KING>(engine, side, pieces[KING] & REACH.king[index], lists);
    add_in_list_order<BISHOP>(engine, side, pieces[BISHOP] & nearest_diagonal, lists);
    add_in_list_order<ROOK>(engine, side, pieces[ROOK] & nearest_straight, lists);
    add_in_list_order<QUEEN>(engine, side, pieces[QUEEN] & (nearest_diagonal | nearest_straight),
                             lists);
}

// Pieces of the side that stand where a piece of their kind could attack target, sliders
// anywhere on their lines: none of them, and the side has neither an attacker nor a slider an
// x-ray could bring in.
uint64_t possible_attackers(const Engine& engine, int side, int index) {
    const uint64_t* pieces = engine.piece_bits[side];
    return (pieces[PAWN] & REACH.pawn[side][index]) | (pieces[KNIGHT] & REACH.knight[index]) |
           (pieces[KING] & REACH.king[index]) |
           ((pieces[BISHOP] | pieces[QUEEN]) & REACH.diagonal[index]) |
           ((pieces[ROOK] | pieces[QUEEN]) & REACH.straight[index]);
}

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
    if (possible_attackers(*this, other, index) == 0) {
        return EXCHANGE_VALUE[move.captured];
    }

    // Attackers of both sides on the board as it stands, the moving piece among them. A slider
    // further along a line than its first piece is blocked: it can only join by an x-ray, when
    // the pieces before it have left.
    // Only lines that hold a slider able to move along them need their first piece.
    const uint64_t* white        = piece_bits[WHITE];
    const uint64_t* black        = piece_bits[BLACK];
    const uint64_t queens        = white[QUEEN] | black[QUEEN];
    const uint64_t line_sliders  = ((white[BISHOP] | black[BISHOP] | queens) & REACH.diagonal[index]) |
                                  ((white[ROOK] | black[ROOK] | queens) & REACH.straight[index]);
    uint64_t nearest_diagonal = 0;
    uint64_t nearest_straight = 0;
    for (int d = 0; d < 8; ++d) {
        const uint64_t ray = REACH.ray[d][index];
        if ((ray & line_sliders) != 0) {
            (d < 4 ? nearest_straight : nearest_diagonal) |=
                uint64_t{1} << first_bit_along(ray & occupied, d);
        }
    }
    ExchangeLists lists;
    collect_attackers(*this, other, target, nearest_diagonal, nearest_straight, lists);
    collect_attackers(*this, side, target, nearest_diagonal, nearest_straight, lists);

    // 2. The capture itself
    int balance   = EXCHANGE_VALUE[move.captured];
    int on_square = EXCHANGE_VALUE[move.piece];
    int to_move   = other;
    int current   = from;
    int moved     = board[from]->type;  // the type of the piece that just left current

    // 3. Alternate captures until one side has none left
    for (;;) {
        // 1. A slider behind the piece that just left its line joins the exchange: the first
        // piece beyond it, if that moves along the line and has not joined already. (Such a
        // piece was blocked before, so it is one of the blocked sliders of its line.)
        if (moved != KNIGHT) {
            const int step = direction_entry(current - target);
            if (step != 0) {
                const int d         = DIRECTION_INDEX[step];
                const uint64_t line = REACH.ray[d][SQ64[current]] & occupied;
                if ((line & line_sliders) != 0) {
                    const int bit         = first_bit_along(line, d);
                    const int sq          = square_of_bit(bit);
                    const PieceNode* node = board[sq];
                    const bool straight   = d < 4;
                    const bool along      = node->type == QUEEN ||
                                       (node->type == ROOK && straight) ||
                                       (node->type == BISHOP && !straight);
                    const uint64_t mark = uint64_t{1} << bit;
                    if (along && (lists.revealed & mark) == 0) {
                        lists.add(node->side, list_of(node->type), sq);
                        lists.revealed |= mark;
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
