// The static evaluation: material, pawn structure from the pawn hash, king safety, castling,
// then (unless the lazy exit leaves early) the piece terms and the king attack.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "engine/engine.h"

namespace {

// clang-format off
constexpr int BISHOP_PAIR_BONUS[17] = {60, 58, 58, 54, 54, 52, 52, 50, 50, 48, 48, 46, 46, 44, 44,
                                       40, 40};
constexpr int KNIGHT_PAWN_ADJUST[9] = {-16, -12, -9, -6, -3, 0, 3, 6, 9};
constexpr int BISHOP_PAWN_ADJUST[9] = {16, 12, 9, 6, 3, 0, -3, -6, -9};
constexpr int ROOK_PAWN_ADJUST[9]   = {32, 24, 18, 12, 6, 0, -6, -12, -19};
constexpr int KNIGHT_TROPISM[8]     = {0, 8, 10, 5, 4, 0, 0, 0};
constexpr int BISHOP_TROPISM[8]     = {0, 10, 10, 5, 4, 0, 0, 0};
constexpr int ROOK_TROPISM[8]       = {0, 15, 15, 10, 5, 0, 0, 0};
constexpr int ROOK_FILE_TROPISM[8]  = {12, 8, 6, 2, 0, 0, 0, 0};
constexpr int QUEEN_TROPISM[8]      = {0, 0, 20, 18, 10, 5, 0, 0};
constexpr int QUEEN_FILE_TROPISM[8] = {15, 10, 8, 5, 0, 0, 0, 0};
constexpr int KING_SAFETY_SCALE[32] = { 0,  0,  0,  0,  0,  8,  8,  8, 20, 32, 32, 32, 32, 36, 36, 36,
                                       36, 36, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
constexpr int WEAK_PAWN_BLOCKED[8]       = {8, 10, 13, 15, 15, 13, 10, 8};
constexpr int PASSER_BLOCKED[8]          = {0, 0, 0, 25, 50, 70, 90, 0};
constexpr int PASSER_NEIGHBOUR_LEVEL[8]  = {0, 0, 0, 15, 40, 80, 120, 0};
constexpr int PASSER_NEIGHBOUR_BEHIND[8] = {0, 0, 0, 10, 30, 50, 100, 0};
constexpr int PASSER_NEIGHBOUR_PAWN[8]   = {0, 0, 0, 5, 30, 40, 50, 0};
// clang-format on

constexpr int TRAPPED_BISHOP       = 175;
constexpr int SHUT_IN_PENALTY      = 15;  // blocked c/f pawn, hemmed bishop or rook
constexpr int NO_KING              = -1;  // off the board: every distance to it counts as 7
constexpr int RACE_BASE            = 875;
constexpr int UNSTOPPABLE_DISTANCE = 7;  // best[] before any passer wins the race

constexpr int BACK_RANK[2] = {0, 7};

// Counts reach the tables above straight from the position, which an odd FEN can push beyond
// their ranges. So each is read through a copy indexed by the count's byte, with the count
// clamped into the table's range once, here, rather than at every read.
struct ByCount {
    int8_t v[256];
    constexpr int operator[](int8_t count) const { return v[static_cast<uint8_t>(count)]; }
};
template <int N>
constexpr ByCount by_count(const int (&table)[N], int shift = 0) {
    ByCount t{};
    for (int i = 0; i < 256; ++i) {
        const int count = static_cast<int8_t>(i);
        t.v[i]          = static_cast<int8_t>(table[std::clamp(count, 0, N - 1)] >> shift);
    }
    return t;
}
constexpr ByCount KNIGHT_ADJUST_BY_PAWNS = by_count(KNIGHT_PAWN_ADJUST);
constexpr ByCount BISHOP_ADJUST_BY_PAWNS = by_count(BISHOP_PAWN_ADJUST);
constexpr ByCount ROOK_ADJUST_BY_PAWNS   = by_count(ROOK_PAWN_ADJUST);
// The shelter term uses KING_SAFETY_SCALE shifted right by 4.
constexpr ByCount SHELTER_WEIGHT = by_count(KING_SAFETY_SCALE, 4);

// BISHOP_PAIR_BONUS by both sides' pawns together, indexed by that sum + 256.
constexpr auto PAIR_BONUS_BY_PAWNS = [] {
    struct Table {
        int8_t v[512];
    } t{};
    for (int i = 0; i < 512; ++i) {
        t.v[i] = static_cast<int8_t>(BISHOP_PAIR_BONUS[std::clamp(i - 256, 0, 16)]);
    }
    return t;
}();

// King distance and file distance of two squares on the board, indexed by a - b + 119: the
// 0x88 difference alone tells the file and rank gaps apart.
struct GapTable {
    int8_t v[239];
    constexpr int operator[](int gap) const { return v[gap + 119]; }
};
constexpr GapTable gap_table(bool files_only) {
    GapTable t{};
    for (int dr = -7; dr <= 7; ++dr) {
        for (int df = -7; df <= 7; ++df) {
            const int files = df < 0 ? -df : df;
            const int ranks = dr < 0 ? -dr : dr;
            t.v[16 * dr + df + 119] =
                static_cast<int8_t>(files_only || files > ranks ? files : ranks);
        }
    }
    return t;
}
constexpr GapTable DISTANCE_BY_GAP      = gap_table(false);
constexpr GapTable FILE_DISTANCE_BY_GAP = gap_table(true);

// A square off the board (NO_KING) is 7 away from everything.
int distance(int a, int b) {
    return ((a | b) & 0x88) != 0 ? 7 : DISTANCE_BY_GAP[a - b];
}

int file_distance(int a, int b) {
    return ((a | b) & 0x88) != 0 ? 7 : FILE_DISTANCE_BY_GAP[a - b];
}

int relative_rank(int side, int sq) {
    return side == WHITE ? rank_of(sq) : 7 - rank_of(sq);
}

int lowest_rank(int ranks) {
    return std::countr_zero(unsigned(ranks));
}
int highest_rank(int ranks) {
    return std::bit_width(unsigned(ranks)) - 1;
}

// Rank of the side's most advanced pawn in a set of ranks (non-empty), and of its rearmost.
int front_rank(int side, int ranks) {
    return side == WHITE ? highest_rank(ranks) : lowest_rank(ranks);
}
int rear_rank(int side, int ranks) {
    return side == WHITE ? lowest_rank(ranks) : highest_rank(ranks);
}

// Ranks strictly ahead of rank r as seen by side.
int ranks_ahead(int side, int r) {
    return side == WHITE ? (0xFF << (r + 1)) & 0xFF : (1 << r) - 1;
}

bool lines_up(int a, int b) {
    return (attack_entry(b - a) & ATTACK_BIT[QUEEN]) != 0;
}
bool adjacent(int a, int b) {
    return (attack_entry(b - a) & ATTACK_BIT[KING]) != 0;
}

// Everything the piece loops share, one record per evaluation.
struct EvalState {
    const Engine& e;
    const PawnInfo& info;
    int king_sq[2]       = {};
    int sum[2]           = {};
    int attack[2]        = {};
    int file_set[2]      = {};                  // files already used by a side's rooks and queens
    int seventh_piece[2] = {NO_KING, NO_KING};  // latest rook or queen on the side's seventh
};

// The square tests read the position's bit sets rather than the board's nodes: no pointer to
// follow. Every caller passes a square on the board.
bool bit_at(uint64_t bits, int sq) {
    return (bits >> SQ64[sq] & 1) != 0;
}

bool occupied_at(const Engine& e, int sq) {
    return bit_at(e.occupied, sq);
}

bool holds(const Engine& e, int sq, int side, int type) {
    return bit_at(e.piece_bits[side][type], sq);
}

uint64_t both_sides(const Engine& e, int type) {
    return e.piece_bits[WHITE][type] | e.piece_bits[BLACK][type];
}

bool path_clear(int a, int b, uint64_t occupancy) {
    return (between_mask(a, b) & occupancy) == 0;
}

// The pawns of a set nearest rank 1 on their files: those with no pawn of the set below.
// For White that is each file's rearmost pawn, for Black its most advanced one.
uint64_t lowest_on_files(uint64_t pawns) {
    uint64_t above = pawns << 8;
    above |= above << 8;
    above |= above << 16;
    above |= above << 32;
    return pawns & ~above;
}

// Every square of a set of files.
uint64_t file_squares(int files) {
    return uint64_t(files & 0xFF) * 0x0101010101010101ULL;
}

// 4. Blocked and, in pawn endings, king-attacked weak pawns. Each weak file counts its pawn
// nearest rank 1; a pawn on its last rank has no square ahead, and the shift drops it.
template <int side>
void weak_pawns(EvalState& st) {
    const Engine& e = st.e;
    const uint64_t weak =
        lowest_on_files(e.piece_bits[side][PAWN]) & file_squares(st.info.weak_files[side]);
    if (weak == 0) {
        return;
    }
    const uint64_t stops = side == WHITE ? weak << 8 : weak >> 8;
    for (uint64_t blocked = stops & e.occupied; blocked != 0; blocked &= blocked - 1) {
        st.sum[side] -= WEAK_PAWN_BLOCKED[std::countr_zero(blocked) & 7];
    }
    if (e.piece_units[WHITE] + e.piece_units[BLACK] != 0) {
        return;
    }
    for (uint64_t pawns = weak; pawns != 0; pawns &= pawns - 1) {
        if (distance(st.king_sq[side ^ 1], square_of_bit(std::countr_zero(pawns))) <= 2) {
            st.sum[side] -= 30;
        }
    }
}

// 5.3 A friendly pawn on a neighbouring file level with the passer or one rank behind it.
int neighbour_bonus(const EvalState& st, int side, int file, int rr) {
    const int ranks = st.info.pawn_ranks[side][1 + file];
    if (ranks == 0) {
        return 0;
    }
    const int nr      = side == WHITE ? highest_rank(ranks) : 7 - lowest_rank(ranks);
    const bool passed = (st.info.passed_files[side] >> file & 1) != 0;
    if (nr < 4) {
        return 0;
    }
    if (nr == rr) {
        return passed ? PASSER_NEIGHBOUR_LEVEL[rr] : PASSER_NEIGHBOUR_PAWN[rr];
    }
    if (nr == rr - 1) {
        return passed ? PASSER_NEIGHBOUR_BEHIND[rr] : PASSER_NEIGHBOUR_PAWN[rr];
    }
    return 0;
}

// 5. Passed pawns of both sides, then the pawn race between them.
void passed_pawns(EvalState& st, bool endgame) {
    if ((st.info.passed_files[WHITE] | st.info.passed_files[BLACK]) == 0) {
        return;  // the usual case; without passers there is no race either
    }
    const Engine& e = st.e;
    int best[2]     = {UNSTOPPABLE_DISTANCE, UNSTOPPABLE_DISTANCE};
    int racer[2]    = {NO_KING, NO_KING};  // square of the pawn that set best[]
    for (int side = WHITE; side <= BLACK; ++side) {
        const int enemy = side ^ 1;
        for (int files = st.info.passed_files[side]; files != 0; files &= files - 1) {
            const int f     = std::countr_zero(unsigned(files));
            const int ranks = st.info.pawn_ranks[side][1 + f];
            if (ranks == 0) {
                continue;
            }
            const int r  = lowest_rank(ranks);
            const int sq = make_square(f, r);
            const int rr = relative_rank(side, sq);

            // 5.1 Blocked, or a pawn of its own further up the file
            const int ahead    = sq + PAWN_PUSH[side];
            const bool blocked = on_board(ahead) && occupied_at(e, ahead);
            if (blocked || (ranks & ranks_ahead(side, r)) != 0) {
                st.sum[side] -= PASSER_BLOCKED[rr];
            }
            // 5.2 Escorted by its king in the ending
            if (endgame && distance(st.king_sq[side], sq) == 1) {
                st.sum[side] += 60;
            }
            // 5.3 Neighbours, left file first
            st.sum[side] += neighbour_bonus(st, side, f - 1, rr);
            st.sum[side] += neighbour_bonus(st, side, f + 1, rr);

            // 5.4 The race against a king without pieces
            if (e.piece_units[enemy] != 0) {
                continue;
            }
            const int queening = make_square(f, BACK_RANK[enemy]);
            int count          = 7 - rr;
            if (e.side_to_move == enemy) {
                ++count;
            }
            if (!path_clear(sq, queening, e.occupied)) {
                ++count;
            }
            if (rr == 1 && !occupied_at(e, sq + PAWN_PUSH[side]) &&
                !occupied_at(e, sq + 2 * PAWN_PUSH[side])) {
                --count;
            }
            if (count < distance(st.king_sq[enemy], queening) && count < best[side]) {
                best[side]  = count;
                racer[side] = sq;
            }
        }
    }

    // After both sides: the unstoppable passer that promotes first
    const bool white_runs = racer[WHITE] != NO_KING;
    const bool black_runs = racer[BLACK] != NO_KING;
    if (white_runs != black_runs) {
        const int side = white_runs ? WHITE : BLACK;
        st.sum[side] += RACE_BASE - 50 * best[side];
    } else if (white_runs && best[WHITE] != best[BLACK]) {
        const int side = best[WHITE] < best[BLACK] ? WHITE : BLACK;
        st.sum[side] += RACE_BASE - 50 * best[side];
    } else if (white_runs) {
        // Equal races: the side not to move queens first, unless its new queen cannot
        // stop the other pawn at once.
        const int first  = e.side_to_move == BLACK ? WHITE : BLACK;
        const int second = first ^ 1;
        const uint64_t occupancy =
            e.occupied & ~(SQUARE_BIT[SQ64[racer[WHITE]]] | SQUARE_BIT[SQ64[racer[BLACK]]]);
        const int queen_sq   = make_square(file_of(racer[first]), BACK_RANK[second]);
        const int other_sq   = make_square(file_of(racer[second]), BACK_RANK[first]);
        const int other_king = st.king_sq[second];
        const bool hits_king = on_board(other_king) && lines_up(queen_sq, other_king) &&
                               path_clear(queen_sq, other_king, occupancy);
        const bool hits_square = lines_up(queen_sq, other_sq) &&
                                 path_clear(queen_sq, other_sq, occupancy) &&
                                 !(on_board(other_king) && adjacent(other_king, other_sq));
        if (hits_king || hits_square) {
            st.sum[first] += RACE_BASE - 50 * best[first];
        }
    }
}

// 7. Shelter value of the side's king (also read by step 17).
template <int side>
int shelter_value(const EvalState& st) {
    const int king = st.king_sq[side];
    if (st.e.game_stage >= STAGE_ENDGAME || !on_board(king)) {
        return 0;
    }
    const Shelter& s = st.info.shelter[side];
    const int kf     = file_of(king);
    if (kf <= 2) {
        return 4 * s.queen_side - 92;
    }
    if (kf == 3) {
        return s.d_file;
    }
    if (kf == 4) {
        return s.e_file;
    }
    return 4 * s.king_side - 92;
}

// 8. Sum of the relative ranks of the side's most advanced pawns on three files.
int storm_ranks(const PawnInfo& info, int side, int first_file) {
    int total = 0;
    for (int f = first_file; f < first_file + 3; ++f) {
        const int ranks = info.pawn_ranks[side][1 + f];
        if (ranks != 0) {
            total += side == WHITE ? highest_rank(ranks) : 7 - lowest_rank(ranks);
        }
    }
    return total;
}

// 9. What became of the root's castling rights, by [root rights][rights][castled], a side's
// rights as two bits (1 short, 2 long): castled +30; else no right left -42; of both root
// rights only the long one kept -25, only the short one -17; one root right still held -30.
constexpr auto ROOT_RIGHTS_TERM = [] {
    struct Table {
        int8_t v[4][4][2];
    } t{};
    for (int root = 1; root < 4; ++root) {
        for (int rights = 0; rights < 4; ++rights) {
            int score = -30;
            if (rights == 0) {
                score = -42;
            } else if (root == 3) {
                score = rights == 2 ? -25 : rights == 1 ? -17 : 0;
            }
            t.v[root][rights][0] = static_cast<int8_t>(score);
            t.v[root][rights][1] = 30;
        }
    }
    return t;
}();

// 9. Castling: room to castle, the queen's home square, and what became of the root rights.
// The side's back rank is one byte of the occupancy.
template <int side>
int castling_terms(const Engine& e) {
    const int shift       = 56 * side;
    const int rights      = e.castle_rights >> (2 * side) & 3;
    const int root_rights = e.root_castle_rights >> (2 * side) & 3;
    int score             = ROOT_RIGHTS_TERM.v[root_rights][rights][e.castled[side] != 0];
    if (rights != 0) {
        const unsigned back_rank = unsigned(e.occupied >> shift) & 0xFF;
        const bool short_room    = (rights & 1) != 0 && (back_rank & 0x60) == 0;  // f, g
        const bool long_room     = (rights & 2) != 0 && (back_rank & 0x0E) == 0;  // b, c, d
        if (short_room || long_room) {
            score += 40;
        }
        if ((both_sides(e, QUEEN) >> (shift + 3) & 1) == 0) {
            score -= 35;
        }
    }
    return score;
}

// 10. A bishop on the enemy's rook-pawn square behind a defended knight-file pawn.
template <int side>
int trapped_bishops(const Engine& e) {
    // a7 and h7 for White, a2 and h2 for Black; most positions have no bishop there.
    constexpr uint64_t TRAP_SQUARES[2] = {0x0081000000000000ULL, 0x0000000000008100ULL};
    if ((e.piece_bits[side][BISHOP] & TRAP_SQUARES[side]) == 0) {
        return 0;
    }
    const int enemy  = side ^ 1;
    const int corner = side == WHITE ? 96 : 16;  // a7 / a2
    const int pawn   = side == WHITE ? 81 : 33;  // b6 / b3
    int score        = 0;
    for (int wing = 0; wing < 2; ++wing) {
        const int bishop_sq = corner + 7 * wing;  // h7 / h2
        const int pawn_sq   = pawn + 5 * wing;    // g6 / g3
        if (holds(e, bishop_sq, side, BISHOP) && holds(e, pawn_sq, enemy, PAWN) &&
            e.is_attacked(enemy, pawn_sq)) {
            score -= TRAPPED_BISHOP;
        }
    }
    return score;
}

// 12. A c- or f-pawn at home with the square ahead of it taken.
template <int side>
int blocked_center_pawns(const Engine& e) {
    const int home = make_square(0, side == WHITE ? 1 : 6);
    int score      = 0;
    for (const int f : {2, 5}) {
        if (holds(e, home + f, side, PAWN) && occupied_at(e, home + f + PAWN_PUSH[side])) {
            score -= SHUT_IN_PENALTY;
        }
    }
    return score;
}

// 13 - 14. Outpost: no enemy pawn on a neighbouring file can ever chase the piece away.
template <int side>
int outpost_bonus(const EvalState& st, int sq) {
    const int bonus = OUTPOST_BONUS[pst_index(side, sq)];
    if (bonus == 0) {
        return 0;
    }
    const int f          = file_of(sq);
    const uint8_t* enemy = st.info.pawn_ranks[side ^ 1];
    const int chasers    = enemy[f] | enemy[f + 2];
    return (chasers & ranks_ahead(side, rank_of(sq))) == 0 ? bonus : 0;
}

// 13. Knights
template <int side>
void knights(EvalState& st) {
    const int adjust = KNIGHT_ADJUST_BY_PAWNS[st.e.pawn_count[side]];
    for (const PieceNode* node = st.e.piece_list[side][KNIGHT]; node; node = node->next) {
        const int sq = node->square;
        st.sum[side] += adjust + KNIGHT_PST[pst_index(side, sq)] + outpost_bonus<side>(st, sq);
        st.attack[side] += KNIGHT_TROPISM[distance(sq, st.king_sq[side ^ 1])];
    }
}

// 14. Bishops
template <int side>
void bishops(EvalState& st) {
    const Engine& e  = st.e;
    const int adjust = BISHOP_ADJUST_BY_PAWNS[e.pawn_count[side]];
    for (const PieceNode* node = e.piece_list[side][BISHOP]; node; node = node->next) {
        const int sq = node->square;
        st.sum[side] += adjust + BISHOP_PST[pst_index(side, sq)] + outpost_bonus<side>(st, sq);
        st.attack[side] += BISHOP_TROPISM[distance(sq, st.king_sq[side ^ 1])];
        const int f = file_of(sq);
        if (relative_rank(side, sq) <= 1 && f >= 1 && f <= 6) {
            const int left       = sq + PAWN_CAPTURE_STEPS[side][1];
            const int right      = sq + PAWN_CAPTURE_STEPS[side][0];
            const uint64_t pawns = both_sides(e, PAWN);
            if (bit_at(pawns, left) && bit_at(pawns, right)) {
                st.sum[side] -= SHUT_IN_PENALTY;
            }
        }
    }
}

// 15.2 / 16. Tropism of a heavy piece: on a file free of its own pawns ahead, the file
// distance may count for more than the plain distance.
template <int side>
int heavy_tropism(const EvalState& st, int sq, const int (&near)[8], const int (&file_near)[8]) {
    const int enemy_king = st.king_sq[side ^ 1];
    const int own_ahead =
        st.info.pawn_ranks[side][1 + file_of(sq)] & ranks_ahead(side, rank_of(sq));
    const int plain = near[distance(sq, enemy_king)];
    return own_ahead != 0 ? plain : std::max(plain, file_near[file_distance(sq, enemy_king)]);
}

// 15.4 / 16. Rook or queen on the seventh with the enemy king on its back rank; doubled when
// an earlier seventh-rank piece of the side stands in touch along the rank.
template <int side>
int seventh_rank(EvalState& st, int sq, int bonus, int connected) {
    const int enemy_king = st.king_sq[side ^ 1];
    if (relative_rank(side, sq) != 6 || !on_board(enemy_king) ||
        relative_rank(side, enemy_king) != 7) {
        return 0;
    }
    int score        = bonus;
    const int record = st.seventh_piece[side];
    if (record != NO_KING && path_clear(record, sq, st.e.occupied)) {
        score += connected;
    }
    st.seventh_piece[side] = sq;
    return score;
}

// 15.5 A pawn of the rook's file that the rook sees along the file.
int file_pawn_bonus(const Engine& e, int rook, int pawn_side, int ranks, bool rearmost, int bonus) {
    if (ranks == 0) {
        return 0;
    }
    const int r  = rearmost ? rear_rank(pawn_side, ranks) : front_rank(pawn_side, ranks);
    const int sq = make_square(file_of(rook), r);
    return path_clear(rook, sq, e.occupied) ? bonus : 0;
}

// 15.6 A rook at home hemmed in on its rank, or shut in by its own uncastled king.
template <int side>
int shut_in_rook(const EvalState& st, int sq) {
    const Engine& e = st.e;
    if (relative_rank(side, sq) > 1) {
        return 0;
    }
    const int f           = file_of(sq);
    int score             = 0;
    const bool left_shut  = f == 0 || occupied_at(e, sq - 1);
    const bool right_shut = f == 7 || occupied_at(e, sq + 1);
    if (left_shut && right_shut) {
        score -= SHUT_IN_PENALTY;
    }
    const int back        = make_square(0, BACK_RANK[side]);
    const int second      = back + PAWN_PUSH[side];
    const int king        = st.king_sq[side];
    const bool king_short = king == back + 5 || king == back + 6;
    const bool king_long  = king == back + 1 || king == back + 2;
    if ((king_short && (sq == back + 6 || sq == back + 7 || sq == second + 7)) ||
        (king_long && (sq == back + 0 || sq == back + 1 || sq == second + 0))) {
        score -= SHUT_IN_PENALTY;
    }
    return score;
}

// 15. Rooks
template <int side>
void rooks(EvalState& st) {
    const Engine& e      = st.e;
    const int enemy      = side ^ 1;
    const int adjust     = ROOK_ADJUST_BY_PAWNS[e.pawn_count[side]];
    const PawnInfo& info = st.info;
    for (const PieceNode* node = e.piece_list[side][ROOK]; node; node = node->next) {
        const int sq       = node->square;
        const int f        = file_of(sq);
        const int own      = info.pawn_ranks[side][1 + f];
        const int theirs   = info.pawn_ranks[enemy][1 + f];
        const int file_bit = 1 << f;
        int score          = adjust + ROOK_PST[pst_index(side, sq)];
        st.attack[side] += heavy_tropism<side>(st, sq, ROOK_TROPISM, ROOK_FILE_TROPISM);
        if (own == 0) {
            if (theirs == 0) {
                score += (st.file_set[side] & file_bit) != 0 ? 40 : 30;
            } else {
                score += 16;
            }
        }
        score += seventh_rank<side>(st, sq, 20, 20);
        if ((info.weak_files[side] & file_bit) != 0) {
            score += file_pawn_bonus(e, sq, side, own, true, 7);
        }
        if ((info.passed_files[side] & file_bit) != 0) {
            score += file_pawn_bonus(e, sq, side, own, false, 25);
        }
        if ((info.weak_files[enemy] & file_bit) != 0) {
            score += file_pawn_bonus(e, sq, enemy, theirs, true, 7);
        }
        if ((info.passed_files[enemy] & file_bit) != 0) {
            score += file_pawn_bonus(e, sq, enemy, theirs, false, 10);
        }
        score += shut_in_rook<side>(st, sq);
        st.sum[side] += score;
        st.file_set[side] |= file_bit;
    }
}

// 16. Queens
template <int side>
void queens(EvalState& st) {
    const Engine& e = st.e;
    for (const PieceNode* node = e.piece_list[side][QUEEN]; node; node = node->next) {
        const int sq       = node->square;
        const int f        = file_of(sq);
        const int file_bit = 1 << f;
        int score          = QUEEN_PST[pst_index(side, sq)];
        st.attack[side] += heavy_tropism<side>(st, sq, QUEEN_TROPISM, QUEEN_FILE_TROPISM);
        if (st.info.pawn_ranks[side][1 + f] == 0) {
            if (st.info.pawn_ranks[side ^ 1][1 + f] == 0) {
                score += (st.file_set[side] & file_bit) != 0 ? 15 : 7;
            } else {
                score += 5;
            }
        }
        score += seventh_rank<side>(st, sq, 15, 30);
        st.sum[side] += score;
        st.file_set[side] |= file_bit;
    }
}

// 12 - 16 for one side
template <int side>
void piece_terms(EvalState& st) {
    st.sum[side] += blocked_center_pawns<side>(st.e);
    knights<side>(st);
    bishops<side>(st);
    rooks<side>(st);
    queens<side>(st);
}

int king_of(const Engine& e, int side) {
    const PieceNode* king = e.piece_list[side][KING];
    return king ? king->square : NO_KING;
}

// Ten queens too many would otherwise score like a mate: the search would take it for one
// (ending its iterations, resigning) and the root ordering for a hash move's bonus.
int bounded(int score) {
    return std::clamp(score, -EVAL_LIMIT, EVAL_LIMIT);
}

}  // namespace

int Engine::evaluate(int alpha, int beta) {
    const int us          = side_to_move == BLACK ? BLACK : WHITE;
    const bool endgame    = piece_units[WHITE] < 15 && piece_units[BLACK] < 15;  // E
    const bool middlegame = (castle_rights & 15) == 0 && !endgame;               // M

    // The pawn hash entry is fetched before the first terms; an entry may straddle two cache
    // lines, so both ends are asked for.
    const PawnHashEntry* entry =
        pawn_hash.entries ? &pawn_hash.entries[uint32_t(pawn_key) & pawn_hash.entry_mask] : nullptr;
    if (entry) {
        __builtin_prefetch(entry);
        __builtin_prefetch(reinterpret_cast<const char*>(entry) + sizeof(PawnHashEntry) - 1);
    }

    int sum[2] = {material[WHITE], material[BLACK]};

    // 1. Material imbalance
    const int unit_gap = piece_units[WHITE] - piece_units[BLACK];
    if (unit_gap != 0) {
        const int ahead = unit_gap > 0 ? WHITE : BLACK;
        if (std::abs(unit_gap) == 3) {
            sum[ahead] += (castle_rights & 15) != 0 ? 100 : 50;
        } else if (std::abs(unit_gap) == 2) {
            sum[ahead] += 100;
        }
    }

    // 2. Bishop pair
    const int pair_bonus = PAIR_BONUS_BY_PAWNS.v[pawn_count[WHITE] + pawn_count[BLACK] + 256];
    for (int side = WHITE; side <= BLACK; ++side) {
        if (piece_count[side][BISHOP] >= 2) {
            sum[side] += pair_bonus;
        }
    }

    // 3. Pawn structure
    PawnInfo fresh;
    const PawnInfo* info = &fresh;
    if (entry && entry->key_low == uint32_t(pawn_key) &&
        entry->key_high == uint32_t(pawn_key >> 32)) {
        ++pawn_hash.hits;
        sum[WHITE] += entry->score;
        info = &entry->info;
    } else {
        sum[us] += evaluate_pawns(fresh);
    }
    EvalState st{*this, *info};
    st.king_sq[WHITE] = king_of(*this, WHITE);
    st.king_sq[BLACK] = king_of(*this, BLACK);
    st.sum[WHITE]     = sum[WHITE];
    st.sum[BLACK]     = sum[BLACK];

    // 4. Weak pawns
    weak_pawns<WHITE>(st);
    weak_pawns<BLACK>(st);

    // 5. Passed pawns and the pawn race
    passed_pawns(st, endgame);

    // 6. King squares
    for (int side = WHITE; side <= BLACK; ++side) {
        if (on_board(st.king_sq[side])) {
            st.sum[side] += current_king_pst[pst_index(side, st.king_sq[side])];
        }
    }

    // 7. King shelter, weighed by the attacker's remaining pieces
    const int shelter[2] = {shelter_value<WHITE>(st), shelter_value<BLACK>(st)};
    for (int side = WHITE; side <= BLACK; ++side) {
        const int scale = SHELTER_WEIGHT[piece_units[side ^ 1]];
        st.sum[side] += scale * shelter[side];
    }

    // 8. Pawn storm against a king on the other wing
    if (middlegame && on_board(st.king_sq[WHITE]) && on_board(st.king_sq[BLACK])) {
        const int white_file = file_of(st.king_sq[WHITE]);
        const int black_file = file_of(st.king_sq[BLACK]);
        if ((white_file <= 2 && black_file >= 5) || (white_file >= 5 && black_file <= 2)) {
            st.sum[WHITE] += 3 * storm_ranks(*info, WHITE, black_file <= 2 ? 0 : 5);
            st.sum[BLACK] += 3 * storm_ranks(*info, BLACK, white_file <= 2 ? 0 : 5);
        }
    }

    // 9. Castling
    // 10. Trapped bishops
    st.sum[WHITE] += castling_terms<WHITE>(*this) + trapped_bishops<WHITE>(*this);
    st.sum[BLACK] += castling_terms<BLACK>(*this) + trapped_bishops<BLACK>(*this);

    // 11. Lazy exit
    const int partial = bounded(st.sum[us] - st.sum[us ^ 1]);
    if (partial > beta + LAZY_MARGIN || partial < alpha - LAZY_MARGIN) {
        ++eval_cuts;
        return partial;
    }

    // 12. Blocked c- and f-pawns
    // 13 - 16. Knights, bishops, rooks, queens
    piece_terms<WHITE>(st);
    piece_terms<BLACK>(st);

    // 17. King attack, stronger against a poorly sheltered king
    st.sum[WHITE] += ((64 - shelter[BLACK]) >> 5) * st.attack[WHITE];
    st.sum[BLACK] += ((64 - shelter[WHITE]) >> 5) * st.attack[BLACK];
    return bounded(st.sum[us] - st.sum[us ^ 1]);
}

void Engine::prepare_evaluation() {
    const int us       = side_to_move == BLACK ? BLACK : WHITE;
    root_castle_rights = castle_rights;
    root_material      = material[us] - material[us ^ 1];
    eval_cuts          = 0;
    game_stage         = (castle_rights & 15) == 0 ? STAGE_MIDDLEGAME : STAGE_OPENING;
    if (piece_units[WHITE] < 15 && piece_units[BLACK] < 15) {
        game_stage = STAGE_ENDGAME;
    }
}

void Engine::select_stage_tables() {
    if (game_stage == STAGE_ENDGAME) {
        current_pawn_pst = PAWN_PST_ENDGAME;
        current_king_pst = KING_ENDGAME_PST;
    } else if (game_stage == STAGE_MIDDLEGAME) {
        current_pawn_pst = PAWN_PST_MIDDLEGAME;
        current_king_pst = KING_PST;
    } else {
        current_pawn_pst = PAWN_PST_OPENING;
        current_king_pst = KING_PST;
    }
    tables_stage = game_stage;
}
