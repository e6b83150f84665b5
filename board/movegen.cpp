// Pseudo-legal move generation, attack tests, castling safety and the validity test for
// stored moves. The order of appended moves is part of the engine's behaviour: search ties,
// root order and the resolution of ambiguous move text all follow it.
#include "board/attack_test.h"
#include "engine/engine.h"

namespace {

constexpr int SEVENTH_RANK[2] = {6, 1};
constexpr int SECOND_RANK[2]  = {1, 6};

// Bits as in Engine::occupied.
constexpr uint64_t SEVENTH_RANK_BITS[2] = {0xffULL << 48, 0xffULL << 8};
constexpr uint64_t FILE_A_BITS          = 0x0101010101010101ULL;
constexpr uint64_t FILE_H_BITS          = FILE_A_BITS << 7;

constexpr int FIRST_DIRECTION[7] = {0, 0, 0, 0, 4, 0, 0};  // by type: rooks 0-3, bishops 4-7
constexpr int LAST_DIRECTION[7]  = {0, 8, 8, 4, 8, 0, 0};  // queens and kings 0-7

// Promotion pieces in the order the generators append them.
constexpr int CAPTURE_PROMOTIONS[4] = {QUEEN, KNIGHT, ROOK, BISHOP};
constexpr int QUIET_PROMOTIONS[3]   = {KNIGHT, ROOK, BISHOP};

// Appends behind a capacity guard: no position, however odd, can overrun a move list.
class MoveSink {
public:
    MoveSink(Move* list, int& count)
        : start(list), next(list + count), end(list + MAX_MOVES), result(count) {}
    ~MoveSink() { result = static_cast<int>(next - start); }
    MoveSink(const MoveSink&)            = delete;
    MoveSink& operator=(const MoveSink&) = delete;

    void add(int from, int to, int promotion, int piece, int captured, int flags) {
        if (next < end) {
            *next++ = Move{static_cast<int8_t>(from),      static_cast<int8_t>(to),
                           static_cast<int8_t>(promotion), static_cast<int8_t>(piece),
                           static_cast<int8_t>(captured),  static_cast<int8_t>(flags)};
        }
    }

private:
    Move* start;
    Move* next;  // a pointer, not an index: one increment per move instead of an address sum
    Move* end;
    int& result;  // the caller's count, written back when the sink goes
};

// Calls visit(from, d, pieces) for every line of the side's sliders of one type, piece by
// piece in list order and line by line in DIRECTIONS order, with the occupied squares of the
// line from the piece to the edge.
template <int TYPE, typename Visit>
void for_each_slider_line(const Engine& e, int s, Visit visit) {
    for (const PieceNode* slider = e.piece_list[s][TYPE]; slider != nullptr;
         slider                  = slider->next) {
        const int f     = slider->square;
        const int index = SQ64[f];
        for (int d = FIRST_DIRECTION[TYPE]; d < LAST_DIRECTION[TYPE]; ++d) {
            visit(f, d, REACH.ray[d][index] & e.occupied);
        }
    }
}

// The captures of the side's sliders of one type: the first piece on a line is the one to
// take, if it is an enemy.
template <int TYPE>
void slider_captures(const Engine& e, int s, uint64_t enemy, MoveSink& out) {
    for (const PieceNode* slider = e.piece_list[s][TYPE]; slider != nullptr;
         slider                  = slider->next) {
        const int f     = slider->square;
        const int index = SQ64[f];
        const uint64_t lines = TYPE == BISHOP ? REACH.diagonal[index]
                               : TYPE == ROOK ? REACH.straight[index]
                                              : REACH.diagonal[index] | REACH.straight[index];
        if ((lines & enemy) == 0) {
            continue;
        }
        for (int d = FIRST_DIRECTION[TYPE]; d < LAST_DIRECTION[TYPE]; ++d) {
            const uint64_t line = REACH.ray[d][index] & e.occupied;
            if ((line & enemy) == 0) {
                continue;
            }
            const int first = first_bit_along(line, d);
            if ((enemy >> first & 1) != 0) {
                const int t = square_of_bit(first);
                out.add(f, t, 0, TYPE, e.board[t]->type, MOVE_CAPTURE);
            }
        }
    }
}

// The quiet moves of the side's sliders of one type: along each line up to the first piece
// on it, or to the edge.
template <int TYPE, bool TARGETED>
void slider_moves(const Engine& e, int s, uint64_t targets, MoveSink& out) {
    for_each_slider_line<TYPE>(e, s, [&](int f, int d, uint64_t line) {
        if constexpr (TARGETED) {
            // The targets short of the first piece on the line, nearest first.
            uint64_t open = REACH.ray[d][SQ64[f]];
            if ((open & targets) == 0) {
                return;
            }
            if (line != 0) {
                const int first = first_bit_along(line, d);
                open &= ~(REACH.ray[d][first] | uint64_t{1} << first);
            }
            for (uint64_t reached = open & targets; reached != 0;) {
                const int bit = first_bit_along(reached, d);
                out.add(f, square_of_bit(bit), 0, TYPE, 0, 0);
                reached ^= uint64_t{1} << bit;
            }
        } else {
            const int stop = line != 0 ? square_of_bit(first_bit_along(line, d)) : -1;
            const int step = DIRECTIONS[d];
            for (int t = f + step; t != stop && on_board(t); t += step) {
                out.add(f, t, 0, TYPE, 0, 0);
            }
        }
    });
}

}  // namespace

void Engine::generate_captures(Move* list, int& count) const {
    const int s = side_to_move;
    const int o = s ^ 1;
    MoveSink out(list, count);
    // Pieces, lines and pawns that reach no enemy at all are passed over without a look at
    // the board; the order of what is appended stays that of the steps below.
    uint64_t enemy = 0;
    for (int type = KING; type <= PAWN; ++type) {
        enemy |= piece_bits[o][type];
    }
    // 1. Pawns: captures, the queen promotion by advance, then en passant.
    const int ep = on_board(ep_square) ? ep_square : 0;
    auto pawn_moves = [&](int p) {
        const bool seventh = rank_of(p) == SEVENTH_RANK[s];
        // The squares a pawn of s on p attacks are those from which a pawn of o attacks p.
        for (int i = 0; i < 2 && (REACH.pawn[o][SQ64[p]] & enemy) != 0; ++i) {
            const int t = p + PAWN_CAPTURE_STEPS[s][i];
            if (!on_board(t) || board[t]->side != o) {
                continue;
            }
            const int victim = board[t]->type;
            if (seventh) {
                for (const int promotion : CAPTURE_PROMOTIONS) {
                    out.add(p, t, promotion, PAWN, victim,
                            MOVE_PAWN | MOVE_PROMOTION | MOVE_CAPTURE);
                }
            } else {
                out.add(p, t, 0, PAWN, victim, MOVE_PAWN | MOVE_CAPTURE);
            }
        }
        if (seventh) {
            const int t = p + PAWN_PUSH[s];
            if (on_board(t) && board[t]->type == NO_PIECE) {
                out.add(p, t, QUEEN, PAWN, 0, MOVE_PAWN | MOVE_PROMOTION);
            }
        }
        if (ep != 0) {
            for (const int step : PAWN_CAPTURE_STEPS[s]) {
                const int t = p + step;
                if (t == ep && board[t]->type == NO_PIECE) {
                    out.add(p, t, 0, PAWN, PAWN, MOVE_PAWN | MOVE_EN_PASSANT | MOVE_CAPTURE);
                }
            }
        }
    };
    // Only pawns that attack an enemy, stand on the seventh rank or beside the en-passant
    // square can add a move; one of them alone needs no walk of the list for its place.
    const uint64_t pawns = piece_bits[s][PAWN];
    uint64_t active      = pawns & SEVENTH_RANK_BITS[s];
    if (s == WHITE) {
        active |= pawns & (((enemy >> 9) & ~FILE_H_BITS) | ((enemy >> 7) & ~FILE_A_BITS));
    } else {
        active |= pawns & (((enemy << 7) & ~FILE_H_BITS) | ((enemy << 9) & ~FILE_A_BITS));
    }
    if (ep != 0) {
        active |= pawns & REACH.pawn[s][SQ64[ep]];
    }
    if (active != 0 && (active & (active - 1)) == 0) {
        pawn_moves(square_of_bit(std::countr_zero(active)));
    } else if (active != 0) {
        for (const PieceNode* pawn = piece_list[s][PAWN]; pawn != nullptr && active != 0;
             pawn                  = pawn->next) {
            const uint64_t bit = uint64_t{1} << SQ64[pawn->square];
            if ((active & bit) != 0) {
                pawn_moves(pawn->square);
                active ^= bit;
            }
        }
    }
    // 2. Knights.
    for (const PieceNode* knight = piece_list[s][KNIGHT]; knight != nullptr;
         knight                  = knight->next) {
        const int f              = knight->square;
        const uint64_t victims   = REACH.knight[SQ64[f]] & enemy;
        if (victims == 0) {
            continue;
        }
        if ((victims & (victims - 1)) == 0) {
            const int t = square_of_bit(std::countr_zero(victims));
            out.add(f, t, 0, KNIGHT, board[t]->type, MOVE_CAPTURE);
            continue;
        }
        for (const int step : KNIGHT_STEPS) {
            const int t = f + step;
            if (on_board(t) && board[t]->side == o) {
                out.add(f, t, 0, KNIGHT, board[t]->type, MOVE_CAPTURE);
            }
        }
    }
    // 3. Bishops, rooks, queens: the first piece met along each line.
    slider_captures<BISHOP>(*this, s, enemy, out);
    slider_captures<ROOK>(*this, s, enemy, out);
    slider_captures<QUEEN>(*this, s, enemy, out);
    // 4. The king.
    const PieceNode* king = piece_list[s][KING];
    if (king != nullptr && (REACH.king[SQ64[king->square]] & enemy) != 0) {
        const int f = king->square;
        for (const int step : DIRECTIONS) {
            const int t = f + step;
            if (on_board(t) && board[t]->side == o) {
                out.add(f, t, 0, KING, board[t]->type, MOVE_CAPTURE);
            }
        }
    }
}

namespace {

// The quiet moves in generation order. TARGETED drops the moves of pieces other than the king
// that reach no square of `targets`, promotions excepted: castling, king moves and
// promotions are all kept.
template <bool TARGETED>
void quiet_moves(const Engine& e, uint64_t targets, Move* list, int& count) {
    const PieceNode* const* board = e.board;
    const int s                   = e.side_to_move;
    const int o                   = s ^ 1;
    MoveSink out(list, count);
    auto reaches = [&](int t) { return !TARGETED || (targets >> SQ64[t] & 1) != 0; };
    // 1. Castling, short first. The rights imply king and rook at home.
    const int home   = s == WHITE ? 4 : 116;
    const int rights = e.castle_rights >> (2 * s);
    if ((rights & 3) != 0 && e.chess960) {
        for (int wing = 0; wing < 2; ++wing) {
            const int right = 2 * s + wing;
            if ((rights >> wing & 1) != 0 && e.chess960_castle_allowed(right)) {
                out.add(e.castling.king_home[s], e.castling.rook_home[right], 0, KING, 0,
                        MOVE_CASTLE);
            }
        }
    } else if ((rights & 3) != 0) {
        if ((rights & CASTLE_WHITE_SHORT) && board[home + 1]->type == NO_PIECE &&
            board[home + 2]->type == NO_PIECE && !e.is_attacked(o, home) &&
            !e.is_attacked(o, home + 2) && !e.is_attacked(o, home + 1)) {
            out.add(home, home + 2, 0, KING, 0, MOVE_CASTLE);
        }
        if ((rights & CASTLE_WHITE_LONG) && board[home - 3]->type == NO_PIECE &&
            board[home - 2]->type == NO_PIECE && board[home - 1]->type == NO_PIECE &&
            !e.is_attacked(o, home) && !e.is_attacked(o, home - 2) &&
            !e.is_attacked(o, home - 1)) {
            out.add(home, home - 2, 0, KING, 0, MOVE_CASTLE);
        }
    }
    // 2. Pawn advances; the queen promotion came with the captures. Targeted, the walk is
    // needed only when some pawn can promote or push onto a target.
    const uint64_t pawns = e.piece_bits[s][PAWN];
    const uint64_t empty = ~e.occupied;
    bool pushes          = true;
    if constexpr (TARGETED) {
        const uint64_t last_rank = s == WHITE ? SEVENTH_RANK_BITS[s] << 8 : SEVENTH_RANK_BITS[s] >> 8;
        const uint64_t landing   = empty & (targets | last_rank);
        const uint64_t doubles = empty & targets & (s == WHITE ? (empty & 0xffULL << 16) << 8
                                                               : (empty & 0xffULL << 40) >> 8);
        pushes = (pawns & (s == WHITE ? landing >> 8 | doubles >> 16
                                      : landing << 8 | doubles << 16)) != 0;
    }
    for (const PieceNode* pawn = pushes ? e.piece_list[s][PAWN] : nullptr; pawn != nullptr;
         pawn                  = pawn->next) {
        const int p = pawn->square;
        const int t = p + PAWN_PUSH[s];
        if (!on_board(t) || board[t]->type != NO_PIECE) {
            continue;
        }
        if (rank_of(p) == SEVENTH_RANK[s]) {
            for (const int promotion : QUIET_PROMOTIONS) {
                out.add(p, t, promotion, PAWN, 0, MOVE_PAWN | MOVE_PROMOTION);
            }
            continue;
        }
        if (reaches(t)) {
            out.add(p, t, 0, PAWN, 0, MOVE_PAWN);
        }
        if (rank_of(p) == SECOND_RANK[s] && board[t + PAWN_PUSH[s]]->type == NO_PIECE &&
            reaches(t + PAWN_PUSH[s])) {
            out.add(p, t + PAWN_PUSH[s], 0, PAWN, 0, MOVE_PAWN | MOVE_DOUBLE_PUSH);
        }
    }
    // 3. Knights.
    for (const PieceNode* knight = e.piece_list[s][KNIGHT]; knight != nullptr;
         knight                  = knight->next) {
        const int f = knight->square;
        if (TARGETED && (REACH.knight[SQ64[f]] & targets & ~e.occupied) == 0) {
            continue;
        }
        for (const int step : KNIGHT_STEPS) {
            const int t = f + step;
            if (on_board(t) && board[t]->type == NO_PIECE && reaches(t)) {
                out.add(f, t, 0, KNIGHT, 0, 0);
            }
        }
    }
    // 4. Bishops, rooks, queens: every empty square along each line, nearest first.
    slider_moves<BISHOP, TARGETED>(e, s, targets, out);
    slider_moves<ROOK, TARGETED>(e, s, targets, out);
    slider_moves<QUEEN, TARGETED>(e, s, targets, out);
    // 5. The king.
    if (const PieceNode* king = e.piece_list[s][KING]) {
        const int f = king->square;
        for (const int step : DIRECTIONS) {
            const int t = f + step;
            if (on_board(t) && board[t]->type == NO_PIECE) {
                out.add(f, t, 0, KING, 0, 0);
            }
        }
    }
}

}  // namespace

void Engine::generate_noncaptures(Move* list, int& count) const {
    quiet_moves<false>(*this, 0, list, count);
}

void Engine::generate_quiet_moves_to(Move* list, int& count, uint64_t targets) const {
    quiet_moves<true>(*this, targets, list, count);
}

void Engine::generate_legal_moves(Move* list, int& count) {
    const int first = count;
    const LegalityTest legality(*this, side_to_move);
    generate_captures(list, count);
    if (legality.usable) {
        generate_quiet_moves_to(list, count, legality.check_ending());
    } else {
        generate_noncaptures(list, count);
    }
    int kept = first;
    for (int i = first; i < count; ++i) {
        const Move move = list[i];
        bool legal;
        if (legality.usable) {
            legal = !legality.exposes(move);
        } else {
            make_move(move);
            legal = !king_attacked(side_to_move);
            unmake_move(move);
        }
        if (legal) {
            list[kept++] = move;
        }
    }
    count = kept;
}

bool Engine::is_attacked(int side, int sq) const {
    return attacked(*this, side, sq);
}

bool Engine::king_attacked(int side) const {
    return king_is_attacked(*this, side);
}

bool Engine::castle_path_safe(int from, int to) const {
    if (!on_board(from) || !on_board(to)) {
        return false;
    }
    const int passed = to > from ? to - 1 : to + 1;
    // 1. and 2. The squares the king and rook cross must be empty; the b-file square of the
    // long castle only for the rook, so it need not be safe.
    if (to < from && to >= 1 && board[to - 1]->type != NO_PIECE) {
        return false;
    }
    if (board[to]->type != NO_PIECE || !on_board(passed) || board[passed]->type != NO_PIECE) {
        return false;
    }
    // 3. to 5. No square of the king's path attacked.
    const int o = side_to_move ^ 1;
    return !is_attacked(o, from) && !is_attacked(o, to) && !is_attacked(o, passed);
}

namespace {

// The squares of a rank from a to b, either way round, as bits of `occupied`.
uint64_t rank_span(int a, int b) {
    const int low  = SQ64[a < b ? a : b];
    const int high = SQ64[a < b ? b : a];
    return ((uint64_t{2} << (high - low)) - 1) << low;
}

}  // namespace

bool Engine::chess960_castle_allowed(int right) const {
    const int s         = right >> 1;
    const CastleSquares c =
        castle_squares(true, castling.king_home[s], castling.rook_home[right]);
    const PieceNode* king = board[c.king_from];
    const PieceNode* rook = board[c.rook_from];
    if (king->type != KING || king->side != s || rook->type != ROOK || rook->side != s) {
        return false;
    }
    // 1. Every square either piece crosses or lands on is empty but for these two.
    const uint64_t pieces = square_bit(c.king_from) | square_bit(c.rook_from);
    if ((occupied & ~pieces & (rank_span(c.king_from, c.king_to) |
                               rank_span(c.rook_from, c.rook_to))) != 0) {
        return false;
    }
    // 2. No square of the king's way attacked, its start and target included. The rook is
    // taken off first: a rook on b1 must not hide an attack from a1 on the king's target c1.
    const uint64_t occupancy = occupied & ~square_bit(c.rook_from);
    const int step           = c.king_to > c.king_from ? 1 : -1;
    for (int sq = c.king_from;; sq += step) {
        if (attacked_through(*this, s ^ 1, SQ64[sq], ~uint64_t{0}, occupancy)) {
            return false;
        }
        if (sq == c.king_to) {
            return true;
        }
    }
}

bool Engine::is_move_valid(const Move& move) const {
    const int from = move.from;
    const int to   = move.to;
    const int s    = side_to_move;
    // 1. Both squares on the board, and different.
    if (!on_board(from) || !on_board(to) || from == to) {
        return false;
    }
    // 2. The same piece still stands on the origin.
    if (board[from]->type != move.piece || board[from]->side != s) {
        return false;
    }
    const int piece         = move.piece;
    const PieceNode* target = board[to];
    // In Chess960 castling goes onto the mover's own rook.
    if ((move.flags & MOVE_CASTLE) != 0 && chess960) {
        const int right = 2 * s + (to > from ? 0 : 1);
        return piece == KING && move.captured == 0 && (castle_rights >> right & 1) != 0 &&
               castling.king_home[s] == from && castling.rook_home[right] == to &&
               chess960_castle_allowed(right);
    }
    // 3. By kind of move.
    if (move.flags & MOVE_CAPTURE) {
        if (move.flags & MOVE_EN_PASSANT) {
            const int victim = victim_square(move);
            return ep_square == to && target->type == NO_PIECE && on_board(victim) &&
                   board[victim]->type == PAWN && board[victim]->side == (s ^ 1);
        }
        if (move.captured == KING || target->type != move.captured || target->side != (s ^ 1)) {
            return false;
        }
        return (ATTACK_BIT[piece] & 0x31) != 0 || (between_mask(from, to) & occupied) == 0;
    }
    if (target->type != NO_PIECE || move.captured != 0) {
        return false;
    }
    if (piece == PAWN) {
        const int ahead = from + PAWN_PUSH[s];
        return on_board(ahead) && board[ahead]->type == NO_PIECE;
    }
    if (move.flags & MOVE_CASTLE) {
        int right = 0;
        if (s == WHITE) {
            right = to == 6 ? CASTLE_WHITE_SHORT : to == 2 ? CASTLE_WHITE_LONG : 0;
        } else {
            right = to == 118 ? CASTLE_BLACK_SHORT : to == 114 ? CASTLE_BLACK_LONG : 0;
        }
        return right != 0 && (castle_rights & right) != 0 && castle_path_safe(from, to);
    }
    return piece == KING || piece == KNIGHT || (between_mask(from, to) & occupied) == 0;
}
