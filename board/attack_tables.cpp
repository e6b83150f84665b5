// Tables built once at start-up: square-difference attack kinds and unit steps, single-bit
// masks, between masks, and the lowest/highest bit of a byte.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/board_types.h"

// Indexed by (target - attacker) + ATTACK_OFFSET: on a 0x88 board a difference names one
// geometric relation, so one lookup tells which piece kinds could reach the target.
int32_t ATTACK_TABLE[258];
int32_t DIRECTION_TABLE[258];
uint64_t SQUARE_BIT[64];
// Indexed by two 0..63 squares: the squares strictly between them on a common line.
uint64_t BETWEEN[64][64];
int8_t FIRST_BIT[256];
int8_t LAST_BIT[256];

namespace {

constexpr int KING_KIND   = 1;
constexpr int QUEEN_KIND  = 2;
constexpr int ROOK_KIND   = 4;
constexpr int BISHOP_KIND = 8;
constexpr int KNIGHT_KIND = 16;

void build_step_tables() {
    memset(ATTACK_TABLE, 0, sizeof ATTACK_TABLE);
    memset(DIRECTION_TABLE, 0, sizeof DIRECTION_TABLE);
    for (int i = 0; i < 8; ++i) {
        ATTACK_TABLE[DIRECTIONS[i] + ATTACK_OFFSET] |= KING_KIND;
        ATTACK_TABLE[KNIGHT_STEPS[i] + ATTACK_OFFSET] |= KNIGHT_KIND;
        const int line_kind = i < 4 ? ROOK_KIND : BISHOP_KIND;
        for (int j = 1; j <= 7; ++j) {
            const int diff = j * DIRECTIONS[i] + ATTACK_OFFSET;
            ATTACK_TABLE[diff] |= QUEEN_KIND | line_kind;
            DIRECTION_TABLE[diff] = DIRECTIONS[i];
        }
    }
}

void build_between() {
    for (int a = 0; a < 64; ++a) {
        for (int b = 0; b < 64; ++b) {
            BETWEEN[a][b]       = 0;
            const int rank_diff = b / 8 - a / 8;
            const int file_diff = b % 8 - a % 8;
            const bool on_line =
                rank_diff == 0 || file_diff == 0 || std::abs(rank_diff) == std::abs(file_diff);
            if (a == b || !on_line) {
                continue;
            }
            const int distance = std::max(std::abs(rank_diff), std::abs(file_diff));
            const int step     = (b - a) / distance;
            for (int sq = a + step; sq != b; sq += step) {
                BETWEEN[a][b] |= SQUARE_BIT[sq];
            }
        }
    }
}

}  // namespace

void init_attack_tables() {
    build_step_tables();
    for (int i = 0; i < 64; ++i) {
        SQUARE_BIT[i] = uint64_t{1} << i;
    }
    build_between();
    FIRST_BIT[0] = 8;
    LAST_BIT[0]  = 8;
    for (int v = 1; v < 256; ++v) {
        int low = 0;
        while (((v >> low) & 1) == 0) {
            ++low;
        }
        int high = 7;
        while (((v >> high) & 1) == 0) {
            --high;
        }
        FIRST_BIT[v] = static_cast<int8_t>(low);
        LAST_BIT[v]  = static_cast<int8_t>(high);
    }
}
