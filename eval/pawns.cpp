// Pawn structure: the per-pawn terms, the king shelter summary, and the hash table that caches
// both by pawn key, since piece moves never change them.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <new>

#include "engine/engine.h"

namespace {

constexpr int PAWN_DOUBLED[8]       = {6, 6, 6, 8, 8, 6, 6, 6};
constexpr int PAWN_ISOLATED[8]      = {4, 6, 8, 10, 10, 8, 6, 4};
constexpr int PAWN_BACKWARD[8]      = {8, 8, 10, 12, 12, 10, 8, 8};
constexpr int PAWN_BACKWARD_OPEN[8] = {10, 10, 10, 8, 8, 10, 10, 10};
constexpr int PAWN_PASSED[8]        = {0, 10, 18, 30, 60, 110, 150, 0};

constexpr int EDGE_FILE_PENALTY = 15;  // a- and b-pawns
constexpr int PAWN_DUO_BONUS    = 2;

constexpr int ENTRY_BYTES = 48;  // the sizing rule counts this much per entry

// Set of ranks strictly ahead of rank r for a pawn of `side` (higher ranks for White).
constexpr int ranks_ahead(int side, int r) {
    return side == WHITE ? (0xFF << (r + 1)) & 0xFF : (1 << r) - 1;
}

constexpr int ranks_behind(int side, int r) {
    return side == WHITE ? (1 << r) - 1 : (0xFF << (r + 1)) & 0xFF;
}

// Files beside file f as a file set; bits beyond h fall off the byte.
constexpr int neighbour_files(int f) {
    return ((1 << f) >> 1 | (1 << f) << 1) & 0xFF;
}

// Relative rank index of the side's pawn nearest its own back rank on a file (0 for none),
// counting a pawn beyond relative rank 4 as the table's furthest index, 3.
int shelter_index(int side, int ranks) {
    if (ranks == 0) {
        return 0;
    }
    const int rr = side == WHITE ? std::countr_zero(unsigned(ranks))
                                 : 7 - (std::bit_width(unsigned(ranks)) - 1);
    return std::min(rr, 3);
}

// Indexed [first][second][third] by shelter_index of three wing files: f, g, h for the king
// side, c, b, a for the queen side.
// clang-format off
const int8_t SHELTER_TABLE[4][4][4] = {
    {{ 0, 12,  7,  4}, {12, 24, 19, 16}, { 5, 15, 10, 10}, { 3, 10, 10, 10}},
    {{ 7, 10,  9,  9}, {19, 31, 28, 23}, {12, 24, 20, 17}, { 9, 17, 17, 17}},
    {{ 4, 10,  9,  9}, {16, 28, 23, 17}, {14, 19, 15, 15}, { 9, 15, 15, 15}},
    {{ 2,  9,  8,  8}, {12, 26, 24, 18}, {10, 16, 16, 16}, { 9,  9,  8,  8}},
};
// clang-format on

// own(x) and near(x) of the d- and e-file shelter: 0 with a pawn of the side on the file,
// a smaller penalty when only the opponent has one than when the file is empty.
int file_cover(const PawnInfo& info, int side, int file, int half_open, int open) {
    if (info.pawn_ranks[side][1 + file] != 0) {
        return 0;
    }
    return info.pawn_ranks[side ^ 1][1 + file] != 0 ? half_open : open;
}

void fill_shelter(PawnInfo& info, int side) {
    const uint8_t* ranks = info.pawn_ranks[side];
    const int n_a        = shelter_index(side, ranks[1 + 0]);
    const int n_b        = shelter_index(side, ranks[1 + 1]);
    const int n_c        = shelter_index(side, ranks[1 + 2]);
    const int n_f        = shelter_index(side, ranks[1 + 5]);
    const int n_g        = shelter_index(side, ranks[1 + 6]);
    const int n_h        = shelter_index(side, ranks[1 + 7]);
    Shelter& s           = info.shelter[side];
    s.king_side          = SHELTER_TABLE[n_f][n_g][n_h];
    s.queen_side         = SHELTER_TABLE[n_c][n_b][n_a];
    s.d_file =
        static_cast<int8_t>(-10 + file_cover(info, side, 3, -8, -10) +
                            file_cover(info, side, 2, -6, -8) + file_cover(info, side, 4, -6, -8));
    s.e_file =
        static_cast<int8_t>(-10 + file_cover(info, side, 4, -8, -10) +
                            file_cover(info, side, 3, -6, -8) + file_cover(info, side, 5, -6, -8));
}

// Terms of one pawn of `side` on sq, from its owner's point of view; marks the pawn's file as
// weak or passed in info. own_pawns holds the side's pawns as bits 8 x rank + file, so that a
// rank's byte is the set of files with a pawn of the side on it.
template <int side>
int pawn_terms(PawnInfo& info, uint64_t own_pawns, const int8_t* pst, int sq) {
    const int f          = file_of(sq);
    const int r          = rank_of(sq);
    const uint8_t* own   = info.pawn_ranks[side];
    const uint8_t* enemy = info.pawn_ranks[side ^ 1];
    const int ahead      = ranks_ahead(side, r);
    const int behind     = ranks_behind(side, r);

    // 2.1 - 2.4: table, edge files, a neighbour on the same rank, a pawn of the file behind it
    int score = pst[pst_index(side, sq)];
    if (f <= 1) {
        score -= EDGE_FILE_PENALTY;
    }
    if ((own_pawns >> 8 * r & neighbour_files(f)) != 0) {
        score += PAWN_DUO_BONUS;
    }
    if ((own[1 + f] & behind) != 0) {
        score -= PAWN_DOUBLED[f];
    }

    // 2.5 Isolated, else backward: no friendly neighbour level with it or behind it
    const int beside = own[f] | own[f + 2];
    if (beside == 0) {
        info.weak_files[side] |= static_cast<uint8_t>(1 << f);
        score -= PAWN_ISOLATED[f];
    } else if ((beside & (behind | 1 << r)) == 0) {
        info.weak_files[side] |= static_cast<uint8_t>(1 << f);
        score -= PAWN_BACKWARD[f];
        if ((enemy[1 + f] & ahead) == 0) {
            score -= PAWN_BACKWARD_OPEN[f];
        }
    }

    // 2.6 Passed: no enemy pawn ahead on its own or a neighbouring file
    if (((enemy[f] | enemy[1 + f] | enemy[f + 2]) & ahead) == 0) {
        info.passed_files[side] |= static_cast<uint8_t>(1 << f);
        score += PAWN_PASSED[side == WHITE ? r : 7 - r];
    }
    return score;
}

}  // namespace

void Engine::allocate_pawn_hash(bool announce) {
    // 1 - 3. Size: the smallest power of two whose bytes exceed half of size_mb megabytes.
    // The settings reader keeps size_mb where the 32-bit request cannot overflow; the clamp
    // only guards callers that set it directly.
    pawn_hash.hits        = 0;
    const int64_t request = int64_t{std::clamp(pawn_hash.size_mb, 0, 4095)} << 19;
    uint64_t count        = 1;
    if (request >= ENTRY_BYTES) {
        count = 2;
        while (count * ENTRY_BYTES <= uint64_t(request)) {
            count *= 2;
        }
    }

    // 4. Allocate; constructing the entries zeroes them. After a failure the engine goes on
    // with one entry rather than none, and the size line shows that table.
    pawn_hash.entries.reset(new (std::nothrow) PawnHashEntry[count]);
    if (!pawn_hash.entries) {
        print_message("Couldn't allocate memory for pawn hash table!\n");
        count = 1;
        pawn_hash.entries.reset(new (std::nothrow) PawnHashEntry[1]);
    }

    // 5. Size line
    if (announce) {
        print_message("PAWN HASH TABLE:%5d MB\n", static_cast<int>((count * ENTRY_BYTES) >> 20));
    }
    pawn_hash.entry_mask = pawn_hash.entries ? static_cast<uint32_t>(count - 1) : 0;
}

uint64_t Engine::pawn_hash_bytes() const {
    return pawn_hash.entries ? (uint64_t{pawn_hash.entry_mask} + 1) * ENTRY_BYTES : 0;
}

void Engine::clear_pawn_hash() {
    if (!pawn_hash.entries) {
        return;
    }
    std::fill_n(pawn_hash.entries.get(), uint64_t{pawn_hash.entry_mask} + 1, PawnHashEntry{});
}

int Engine::evaluate_pawns(PawnInfo& info) {
    // 1. File ranks of every pawn (the files holding a pawn on each rank are the bytes of the
    // side's pawn bits)
    for (int side = WHITE; side <= BLACK; ++side) {
        for (const PieceNode* node = piece_list[side][PAWN]; node; node = node->next) {
            const int f = file_of(node->square);
            const int r = rank_of(node->square);
            info.pawn_ranks[side][1 + f] |= static_cast<uint8_t>(1 << r);
        }
    }

    // 2 - 3. Every pawn of each side, in list order
    int total[2] = {0, 0};
    for (const PieceNode* node = piece_list[WHITE][PAWN]; node; node = node->next) {
        total[WHITE] +=
            pawn_terms<WHITE>(info, piece_bits[WHITE][PAWN], current_pawn_pst, node->square);
    }
    for (const PieceNode* node = piece_list[BLACK][PAWN]; node; node = node->next) {
        total[BLACK] +=
            pawn_terms<BLACK>(info, piece_bits[BLACK][PAWN], current_pawn_pst, node->square);
    }

    // 4. King shelter, which the endgame stage does not use
    if (game_stage < STAGE_ENDGAME) {
        fill_shelter(info, WHITE);
        fill_shelter(info, BLACK);
    }

    // 5. Store
    if (pawn_hash.entries) {
        PawnHashEntry& entry = pawn_hash.entries[uint32_t(pawn_key) & pawn_hash.entry_mask];
        entry.key_low        = static_cast<uint32_t>(pawn_key);
        entry.key_high       = static_cast<uint32_t>(pawn_key >> 32);
        entry.score          = static_cast<int16_t>(total[WHITE] - total[BLACK]);
        entry.info           = info;
    }

    // 6. Side-to-move view
    return side_to_move == BLACK ? total[BLACK] - total[WHITE] : total[WHITE] - total[BLACK];
}
