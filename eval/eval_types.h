// Records and constants of the evaluation: game stages, the pawn summary and the pawn hash.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr int STAGE_OPENING    = 0;
inline constexpr int STAGE_MIDDLEGAME = 1;
inline constexpr int STAGE_ENDGAME    = 2;

inline constexpr int LAZY_MARGIN = 150;
inline constexpr int EVAL_LIMIT  = 9000;  // static scores stay this far from the mate scores

struct Shelter {
    int8_t king_side = 0;
    int8_t queen_side = 0;
    int8_t d_file = 0;
    int8_t e_file = 0;
};

// pawn_ranks[side][1 + file] is the set of rank indices holding that side's pawns on the
// file; entries 0 and 9 stay empty so that the files beside a and h read as pawnless.
struct PawnInfo {
    uint8_t pawn_ranks[2][10] = {};
    uint8_t weak_files[2] = {};
    uint8_t passed_files[2] = {};
    Shelter shelter[2];
};
static_assert(sizeof(PawnInfo) == 32, "the pawn summary is 32 bytes");

struct PawnHashEntry {
    uint32_t key_low = 0;
    uint32_t key_high = 0;
    int16_t score = 0;  // White's total minus Black's
    PawnInfo info;
};
static_assert(sizeof(PawnHashEntry) <= 48, "the sizing counts 48 bytes per entry");

struct PawnHashTable {
    std::unique_ptr<PawnHashEntry[]> entries;
    uint32_t entry_mask = 0;
    int32_t hits = 0;
    int32_t size_mb = 2;
};

// Piece-square tables (eval/pst.cpp): 128-byte 0x88 arrays indexed by a Black piece's
// square; a White piece reads the square mirrored top to bottom.
extern const int8_t PAWN_PST_OPENING[128];
extern const int8_t PAWN_PST_MIDDLEGAME[128];
extern const int8_t PAWN_PST_ENDGAME[128];
extern const int8_t KNIGHT_PST[128];
extern const int8_t BISHOP_PST[128];
extern const int8_t ROOK_PST[128];
extern const int8_t QUEEN_PST[128];
extern const int8_t KING_PST[128];
extern const int8_t KING_ENDGAME_PST[128];
extern const int8_t OUTPOST_BONUS[128];

// Square a piece of `side` on `sq` reads in the tables above.
inline constexpr int pst_index(int side, int sq) { return side == 0 ? sq ^ 0x70 : sq; }

// Endgame recognizers (eval/recognizers.cpp). A recognizer writes a score from the side to
// move's view and returns NO_VERDICT or one of the search's bound codes (BOUND_EXACT,
// BOUND_UPPER, BOUND_LOWER); with NO_VERDICT the score written means nothing.
class Engine;
using Recognizer = int (Engine::*)(int& score) const;

inline constexpr int NO_VERDICT = 0;

// Slot of a pair of material sets (piece_types values, 0..31). It sees only a OR b, so pairs
// share slots; recognizer_masks tells whether the pair itself was entered.
inline constexpr int recognizer_slot(uint32_t a, uint32_t b) {
    return static_cast<int>((a | b) + (a != 0 && b != 0 ? 32 : 0));
}

// A material set from five 0/1 flags: bit 1 queen, 2 rook, 4 bishop, 8 knight, 16 pawn.
inline constexpr uint32_t material_set(int pawns, int knights, int bishops, int rooks,
                                       int queens) {
    return static_cast<uint32_t>(pawns * 16 + knights * 8 + bishops * 4 + rooks * 2 + queens);
}
