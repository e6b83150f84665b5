// Endgame recognizers: small rules for endings with little material that either settle the
// score (an exact value or a bound) or decline, and the table that finds the rule for the
// material on the board. The search consults them before its move loop.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "engine/engine.h"

namespace {

constexpr uint32_t QUEEN_SET     = material_set(0, 0, 0, 0, 1);
constexpr uint32_t BISHOP_SET    = material_set(0, 0, 1, 0, 0);
constexpr uint32_t KNIGHT_SET    = material_set(0, 1, 0, 0, 0);
constexpr uint32_t PAWN_SET      = material_set(1, 0, 0, 0, 0);
constexpr uint32_t PAWNLESS_SETS = 16;  // sets 0..15 hold no pawn

constexpr int KBK_BASE       = 350;
constexpr int KBNK_BASE      = 300;
constexpr int EDGE_WEIGHT    = 25;  // per step of the weak king from the edge or the corner
constexpr int KINGS_WEIGHT   = 13;  // per step between the kings
constexpr int KPK_BASE       = 875;
constexpr int KPK_COUNT_STEP = 50;  // per move the pawn still needs
// Nearer than this to the pawn the strong king helps the queen win against a pawn on the
// seventh rank.
constexpr int KQKP_KING_DISTANCE = 5;

constexpr int DARK_SQUARES  = 1;  // colour sets of a side's bishops
constexpr int LIGHT_SQUARES = 2;

constexpr int king_distance(int a, int b) {
    const int files = file_of(a) - file_of(b);
    const int ranks = rank_of(a) - rank_of(b);
    const int f     = files < 0 ? -files : files;
    const int r     = ranks < 0 ? -ranks : ranks;
    return f > r ? f : r;
}

// a1 is dark.
constexpr bool is_dark(int sq) {
    return ((file_of(sq) + rank_of(sq)) & 1) == 0;
}

constexpr int relative_rank(int side, int sq) {
    return side == WHITE ? rank_of(sq) : 7 - rank_of(sq);
}

constexpr int promotion_square(int side, int sq) {
    return make_square(file_of(sq), side == WHITE ? 7 : 0);
}

// Two different squares a king step apart.
bool next_to(int a, int b) {
    return a != b && (attack_entry(b - a) & ATTACK_BIT[KING]) != 0;
}

int colour_bits(int sq) {
    return is_dark(sq) ? DARK_SQUARES : LIGHT_SQUARES;
}

// The colours of the squares the pieces of one list stand on.
int square_colours(const PieceNode* node) {
    int colours = 0;
    for (; node != nullptr; node = node->next) {
        colours |= colour_bits(node->square);
    }
    return colours;
}

bool any_next_to(const PieceNode* node, int sq) {
    for (; node != nullptr; node = node->next) {
        if (next_to(node->square, sq)) {
            return true;
        }
    }
    return false;
}

// Square tables over 0x88 indices (off-board entries stay 0): how far the weak king is from
// the edge, and from the nearer corner of each colour in file steps plus rank steps.
template <typename Rule> constexpr std::array<int8_t, 128> square_table(Rule rule) {
    std::array<int8_t, 128> table{};
    for (int sq = 0; sq < 128; ++sq) {
        if (on_board(sq)) {
            table[sq] = static_cast<int8_t>(rule(file_of(sq), rank_of(sq)));
        }
    }
    return table;
}

constexpr int smaller(int a, int b) {
    return a < b ? a : b;
}

constexpr auto EDGE_DISTANCE =
    square_table([](int f, int r) { return smaller(smaller(f, 7 - f), smaller(r, 7 - r)); });
constexpr auto DARK_CORNER_DISTANCE =
    square_table([](int f, int r) { return smaller(f + r, 14 - f - r); });
constexpr auto LIGHT_CORNER_DISTANCE =
    square_table([](int f, int r) { return smaller(f + 7 - r, 7 - f + r); });

static_assert(EDGE_DISTANCE[0x00] == 0 && EDGE_DISTANCE[0x33] == 3 && EDGE_DISTANCE[0x44] == 3);
static_assert(EDGE_DISTANCE[0x62] == 1 && EDGE_DISTANCE[0x25] == 2);
static_assert(DARK_CORNER_DISTANCE[0x00] == 0 && DARK_CORNER_DISTANCE[0x77] == 0);
static_assert(DARK_CORNER_DISTANCE[0x70] == 7 && DARK_CORNER_DISTANCE[0x07] == 7 &&
              DARK_CORNER_DISTANCE[0x43] == 7);
static_assert(LIGHT_CORNER_DISTANCE[0x70] == 0 && LIGHT_CORNER_DISTANCE[0x07] == 0 &&
              LIGHT_CORNER_DISTANCE[0x00] == 7 && LIGHT_CORNER_DISTANCE[0x33] == 7);

int exact_draw(int& score) {
    score = DRAW_SCORE;
    return BOUND_EXACT;
}

// A piece of the list stands where `side` attacks it.
bool any_attacked(const Engine& engine, const PieceNode* list, int side) {
    for (const PieceNode* node = list; node != nullptr; node = node->next) {
        if (engine.is_attacked(side, node->square)) {
            return true;
        }
    }
    return false;
}

// The strong side scores at least v: seen from the side to move.
int strong_at_least(int strong, int to_move, int v, int& score) {
    if (to_move == strong) {
        score = v;
        return BOUND_LOWER;
    }
    score = -v;
    return BOUND_UPPER;
}

// The strong side cannot win: it scores at most a draw.
int strong_cannot_win(int strong, int to_move, int& score) {
    score = DRAW_SCORE;
    return to_move == strong ? BOUND_UPPER : BOUND_LOWER;
}

}  // namespace

void Engine::init_recognizers() {
    for (Recognizer& slot : recognizers) {
        slot = nullptr;
    }
    for (uint32_t& mask : recognizer_masks) {
        mask = 0;
    }
    // Every pawnless pair is entered with no knowledge, so that the rook and queen endings,
    // whose sets cannot tell one rook from two, are known to have no rule.
    for (uint32_t i = 0; i < PAWNLESS_SETS; ++i) {
        for (uint32_t j = 0; j < PAWNLESS_SETS; ++j) {
            register_recognizer(&Engine::no_recognizer, i, j);
        }
    }
    // Intentional: (B, N) shares its slot with every two-sided pair of bishops and knights in
    // which both types occur (K+B+N v K+N, K+B+N v K+B+N...); the pawnless loop above has
    // entered those pairs, so they all reach the two-sided rule of recognize_kbnk.
    register_recognizer(&Engine::recognize_kk, 0, 0);
    register_recognizer(&Engine::recognize_kbk, BISHOP_SET, 0);
    register_recognizer(&Engine::recognize_knk, KNIGHT_SET, 0);
    register_recognizer(&Engine::recognize_kbnk, BISHOP_SET | KNIGHT_SET, 0);
    register_recognizer(&Engine::recognize_kbnk, BISHOP_SET, KNIGHT_SET);
    register_recognizer(&Engine::recognize_kbp, BISHOP_SET, PAWN_SET);
    register_recognizer(&Engine::recognize_kbp, BISHOP_SET | PAWN_SET, 0);
    register_recognizer(&Engine::recognize_kbp, BISHOP_SET | PAWN_SET, BISHOP_SET);
    register_recognizer(&Engine::recognize_knkp, KNIGHT_SET, PAWN_SET);
    register_recognizer(&Engine::recognize_kqkp, QUEEN_SET, PAWN_SET);
    register_recognizer(&Engine::recognize_kpk, PAWN_SET, 0);
}

void Engine::register_recognizer(Recognizer function, uint32_t a, uint32_t b) {
    recognizers[recognizer_slot(a, b)] = function;
    recognizer_masks[a] |= uint32_t{1} << b;
    recognizer_masks[b] |= uint32_t{1} << a;
}

int Engine::recognize(int& score) const {
    const uint32_t white_set = piece_types[WHITE];
    const uint32_t black_set = piece_types[BLACK];
    if (((recognizer_masks[white_set] >> black_set) & 1) == 0) {
        return NO_VERDICT;
    }
    const Recognizer function = recognizers[recognizer_slot(white_set, black_set)];
    if (function == nullptr || function == &Engine::no_recognizer) {
        return NO_VERDICT;
    }
    // The rules measure from both kings; a position without one has nothing to recognise.
    if (piece_list[WHITE][KING] == nullptr || piece_list[BLACK][KING] == nullptr) {
        return NO_VERDICT;
    }
    return (this->*function)(score);
}

int Engine::no_recognizer(int& /*score*/) const {
    return NO_VERDICT;
}

int Engine::recognize_kk(int& score) const {
    return exact_draw(score);
}

int Engine::recognize_knk(int& score) const {
    const int strong = piece_types[WHITE] != 0 ? WHITE : BLACK;
    return piece_count[strong][KNIGHT] < 3 ? exact_draw(score) : NO_VERDICT;
}

int Engine::recognize_kbk(int& score) const {
    const int strong = piece_types[WHITE] != 0 ? WHITE : BLACK;
    if (piece_count[strong][BISHOP] < 2) {
        return exact_draw(score);
    }
    const int wk = king_square(strong ^ 1);
    const int sk = king_square(strong);
    int colours  = 0;
    for (const PieceNode* node = piece_list[strong][BISHOP]; node != nullptr; node = node->next) {
        // A bishop the bare king can take may be all the win there was.
        if (next_to(node->square, wk)) {
            return NO_VERDICT;
        }
        colours |= colour_bits(node->square);
        if (colours == (DARK_SQUARES | LIGHT_SQUARES)) {
            const int kings = king_distance(wk, sk);
            // The bare king on the edge with the kings two apart may be stalemated.
            if (side_to_move != strong && EDGE_DISTANCE[wk] == 0 && kings == 2) {
                return NO_VERDICT;
            }
            const int v = material[strong] + KBK_BASE - EDGE_WEIGHT * EDGE_DISTANCE[wk] -
                          KINGS_WEIGHT * kings;
            return strong_at_least(strong, side_to_move, v, score);
        }
    }
    return exact_draw(score);
}

int Engine::recognize_kbnk(int& score) const {
    if (piece_types[WHITE] != 0 && piece_types[BLACK] != 0) {
        const int bishops = std::abs(piece_count[WHITE][BISHOP] - piece_count[BLACK][BISHOP]);
        const int units   = piece_units[WHITE] + piece_units[BLACK];
        // A piece the side to move can take may leave bishop and knight against a bare king.
        const int other = side_to_move ^ 1;
        if (bishops > 1 || units > 12 ||
            any_attacked(*this, piece_list[other][BISHOP], side_to_move) ||
            any_attacked(*this, piece_list[other][KNIGHT], side_to_move)) {
            return NO_VERDICT;
        }
        return exact_draw(score);
    }
    const int strong = piece_types[WHITE] != 0 ? WHITE : BLACK;
    if (piece_units[strong] > 6) {
        return NO_VERDICT;
    }
    const PieceNode* knight = piece_list[strong][KNIGHT];
    const PieceNode* bishop = piece_list[strong][BISHOP];
    if (knight == nullptr || bishop == nullptr) {
        return NO_VERDICT;
    }
    const int wk              = king_square(strong ^ 1);
    const int sk              = king_square(strong);
    const bool weak_to_move   = side_to_move != strong;
    const bool piece_attacked = next_to(knight->square, wk) || next_to(bishop->square, wk);
    if (weak_to_move && piece_attacked) {
        return NO_VERDICT;
    }
    if (weak_to_move && EDGE_DISTANCE[wk] == 0 && king_distance(wk, sk) == 2) {
        return NO_VERDICT;
    }
    // The mate comes in a corner of the bishop's colour.
    const int corner =
        is_dark(bishop->square) ? DARK_CORNER_DISTANCE[wk] : LIGHT_CORNER_DISTANCE[wk];
    const int v =
        material[strong] + KBNK_BASE - EDGE_WEIGHT * corner - KINGS_WEIGHT * king_distance(wk, sk);
    return strong_at_least(strong, side_to_move, v, score);
}

int Engine::recognize_kqkp(int& score) const {
    const int strong = (piece_types[WHITE] & QUEEN_SET) != 0 ? WHITE : BLACK;
    const int weak   = strong ^ 1;
    if (piece_count[strong][QUEEN] > 1 || pawn_count[weak] != 1) {
        return NO_VERDICT;
    }
    // A bishop or rook pawn one step from promotion, its king beside it and not behind it:
    // the queen alone cannot win, since taking the pawn stalemates or the pawn queens. That
    // holds only while the strong king is far away, five steps or more from the pawn, and
    // not for a king standing in front of the pawn (in front of a rook pawn it is mated) or
    // beside a bishop pawn on the side away from the corner (the queen drives it in front of
    // the pawn, a tempo at a time, while the strong king comes).
    const int pawn          = piece_list[weak][PAWN]->square;
    const int file          = file_of(pawn);
    const int wk            = king_square(weak);
    const bool drawing_file = file == 0 || file == 2 || file == 5 || file == 7;
    const bool not_behind =
        weak == WHITE ? rank_of(wk) >= rank_of(pawn) : rank_of(wk) <= rank_of(pawn);
    const bool far_side = (file == 2 && file_of(wk) == 3) || (file == 5 && file_of(wk) == 4);
    const int sk = king_square(strong);
    if (relative_rank(weak, pawn) != 6 || !drawing_file || !next_to(wk, pawn) || !not_behind ||
        wk == promotion_square(weak, pawn) || far_side ||
        king_distance(sk, pawn) < KQKP_KING_DISTANCE) {
        return NO_VERDICT;
    }
    // With the pawn side to move a queen left en prise is simply taken, by the king or by the
    // pawn as it promotes, and the pawn side wins.
    if (side_to_move == weak) {
        const int queen       = piece_list[strong][QUEEN]->square;
        const bool king_takes = next_to(wk, queen) && !next_to(sk, queen);
        const int files_apart = file_of(queen) - file;
        const bool pawn_takes = rank_of(queen) == rank_of(promotion_square(weak, pawn)) &&
                                (files_apart == 1 || files_apart == -1);
        if (king_takes || pawn_takes) {
            return NO_VERDICT;
        }
    }
    return exact_draw(score);
}

int Engine::recognize_knkp(int& score) const {
    const int strong = (piece_types[WHITE] & KNIGHT_SET) != 0 ? WHITE : BLACK;
    if (piece_count[strong][KNIGHT] <= 1 && pawn_count[strong ^ 1] <= 1) {
        return strong_cannot_win(strong, side_to_move, score);
    }
    return NO_VERDICT;
}

int Engine::recognize_kbp(int& score) const {
    constexpr uint32_t BOTH = BISHOP_SET | PAWN_SET;
    // 1. Bishops against pawns: the bishop side has no pawn to win with.
    if ((piece_types[WHITE] & BOTH) != BOTH && (piece_types[BLACK] & BOTH) != BOTH) {
        const int strong = (piece_types[WHITE] & BISHOP_SET) != 0 ? WHITE : BLACK;
        if (piece_count[strong][BISHOP] > 1) {
            return NO_VERDICT;
        }
        return strong_cannot_win(strong, side_to_move, score);
    }

    // 2. Bishops and rook pawns against a bare king or bishops.
    const int strong = (piece_types[WHITE] & BOTH) == BOTH ? WHITE : BLACK;
    const int weak   = strong ^ 1;
    const int wk     = king_square(weak);
    const int sk     = king_square(strong);

    // 2.1 All pawns on one rook file, none where the king can take it; front is the most
    //     advanced one.
    int file  = -1;
    int front = -1;
    for (const PieceNode* pawn = piece_list[strong][PAWN]; pawn != nullptr; pawn = pawn->next) {
        const int sq = pawn->square;
        if ((file_of(sq) != 0 && file_of(sq) != 7) || (file >= 0 && file_of(sq) != file) ||
            next_to(sq, wk)) {
            return NO_VERDICT;
        }
        file = file_of(sq);
        if (front < 0 || relative_rank(strong, sq) > relative_rank(strong, front)) {
            front = sq;
        }
    }
    if (front < 0) {
        return NO_VERDICT;
    }
    const int queening = promotion_square(strong, front);

    // 2.2 - 2.3 Bishops of one colour on each side, the strong ones out of the king's reach.
    const int weak_colours   = square_colours(piece_list[weak][BISHOP]);
    const int strong_colours = square_colours(piece_list[strong][BISHOP]);
    if (weak_colours == (DARK_SQUARES | LIGHT_SQUARES) ||
        (strong_colours != DARK_SQUARES && strong_colours != LIGHT_SQUARES) ||
        any_next_to(piece_list[strong][BISHOP], wk)) {
        return NO_VERDICT;
    }
    // A defending bishop that the strong side to move can take defends nothing: its capture
    // leaves the right bishop, or a pawn off the rook file.
    if (side_to_move == strong && any_attacked(*this, piece_list[weak][BISHOP], strong)) {
        return NO_VERDICT;
    }

    // 2.4 The corner test: a bishop that controls the queening square wins.
    const bool strong_dark = strong_colours == DARK_SQUARES;
    const bool dark_file   = is_dark(queening);
    if (weak_colours == 0 || (strong_dark && weak_colours == LIGHT_SQUARES)) {
        if (strong_dark == dark_file) {
            return NO_VERDICT;
        }
    } else if (!dark_file) {
        return NO_VERDICT;
    }

    // 2.5 The king test: the bare king holds the corner, or gets there first; the side to
    //     move has a tempo in hand. The race is a single pawn's, and the king must win it by
    //     a step: level with the pawn, or against two pawns, the pawn and the bishop can shut
    //     it out on its way (Kc6 v Pa6 and a dark bishop on d8 never reaches a8).
    const int weak_distance = king_distance(wk, queening);
    if (weak_distance <= 1) {
        return exact_draw(score);
    }
    const int tempo = side_to_move == strong ? 1 : 0;
    if (pawn_count[strong] == 1 && weak_distance < king_distance(sk, queening) - tempo &&
        weak_distance < king_distance(front, queening) - tempo) {
        return exact_draw(score);
    }
    return NO_VERDICT;
}

int Engine::recognize_kpk(int& score) const {
    // 1.
    const int strong = pawn_count[WHITE] != 0 ? WHITE : BLACK;
    if (pawn_count[strong] != 1) {
        return NO_VERDICT;
    }
    const int pawn            = piece_list[strong][PAWN]->square;
    const int file            = file_of(pawn);
    const int queening        = promotion_square(strong, pawn);
    const int wk              = king_square(strong ^ 1);
    const int sk              = king_square(strong);
    const int pawn_rank       = relative_rank(strong, pawn);
    const int king_rank       = relative_rank(strong, sk);
    const bool strong_to_move = side_to_move == strong;

    // An unguarded pawn beside the bare king with the bare king to move is simply taken;
    // none of the races below holds then.
    if (!strong_to_move && next_to(wk, pawn) && !next_to(sk, pawn)) {
        return NO_VERDICT;
    }

    // 2. Moves the pawn needs: one fewer from its starting rank (the double step), one more
    //    when its own king stands in its way.
    int count = king_distance(pawn, queening);
    if (pawn_rank == 1) {
        --count;
    }
    if (file_of(sk) == file && king_rank > pawn_rank) {
        ++count;
    }
    const int v             = KPK_BASE - KPK_COUNT_STEP * count;
    const int weak_distance = king_distance(wk, queening);

    // 3. The rule of the square.
    if ((!strong_to_move && count < weak_distance - 1) ||
        (strong_to_move && count < weak_distance)) {
        return strong_at_least(strong, side_to_move, v, score);
    }

    // 4. Otherwise the strong king has to lead the pawn.
    if (king_rank <= pawn_rank) {
        return NO_VERDICT;
    }

    // 5. A rook pawn queens only with its king beside the corner first, and only while the
    //    bare king cannot reach the pawn sooner; the bare king to move is a step nearer.
    if (file == 0 || file == 7) {
        const int beside = file == 0 ? 1 : 6;
        const int tempo  = strong_to_move ? 0 : 1;
        if (file_of(sk) == beside && king_distance(sk, queening) < weak_distance - tempo &&
            king_distance(sk, pawn) < king_distance(wk, pawn)) {
            return strong_at_least(strong, side_to_move, v, score);
        }
        return NO_VERDICT;
    }

    // 6. Other pawns: the strong king is nearer the pawn and stands on a key square, ahead of
    //    the pawn on its file or a neighbouring one (further aside it is no key square). Just
    //    one rank ahead (below the sixth rank) it needs the opposition, which it holds only
    //    when the kings face each other with the weak side to move: with the strong side to
    //    move the opposition is lost (Ke5, Pe4 v Ke7 draws with White to move).
    if (king_distance(sk, pawn) >= king_distance(wk, pawn) || std::abs(file_of(sk) - file) > 1) {
        return NO_VERDICT;
    }
    if (king_rank == pawn_rank + 1 && king_rank != 5) {
        const bool opposition = file_of(wk) == file_of(sk) &&
                                relative_rank(strong, wk) == king_rank + 2 && !strong_to_move;
        if (!opposition) {
            return NO_VERDICT;
        }
    }
    return strong_at_least(strong, side_to_move, v, score);
}
