// Pawn structure terms, the shelter summary and the pawn hash table.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Allocates the pawn hash as start-up does, keeping its size line out of the test output.
std::string allocate_quietly(Engine& engine, int size_mb) {
    engine.pawn_hash.size_mb = size_mb;
    test::StdoutCapture capture;
    engine.allocate_pawn_hash();
    return capture.text();
}

// With a fresh engine's selectors (opening pawn table) and stage.
struct PawnCase {
    const char* fen;
    int score;                                               // side-to-move view
    int weak_white, weak_black, passed_white, passed_black;  // file sets, bit 0 = a
};

TEST(PawnStructureTest, ScoresAndFileSets) {
    const PawnCase cases[] = {
  // e2: -10 (table) -10 isolated +10 passed = -10; e3: 6 -8 doubled -10 +18 = 6
        {    "4k3/8/8/8/8/4P3/4P3/4K3 w - -",  -4, 0x10,    0, 0x10,    0},
 // The same seen by Black
        {    "4k3/8/8/8/8/4P3/4P3/4K3 b - -",   4, 0x10,    0, 0x10,    0},
 // d4 backward behind c5/e5, d6 closes its file: 15 -12 = 3; c5 8; e5 10;
  // Black d6: 6 -10 isolated = -4. 21 - -4
        {"4k3/8/3p4/2P1P3/3P4/8/8/4K3 w - -",  25, 0x08, 0x08,    0,    0},
 // Without d6 the backward d4 also stands on an open file and all three pass:
  // c5 8 +60, e5 10 +60, d4 15 -12 -8 +30
        {  "4k3/8/8/2P1P3/3P4/8/8/4K3 w - -", 163, 0x08,    0, 0x1c,    0},
 // b2 alone: 5 -15 edge -6 isolated +10 passed
        {      "4k3/8/8/8/8/8/1P6/4K3 w - -",  -6, 0x02,    0, 0x02,    0},
 // c7 stops it: b2 5 -15 -6 = -16; c7 5 -8 isolated = -3
        {    "4k3/2p5/8/8/8/8/1P6/4K3 w - -", -13, 0x02, 0x04,    0,    0},
 // The duo bonus once for b4 between a4 and c4 (a4 and c4 get it too):
  // a4 0 -15 +2 +30 = 17; b4 0 -15 +2 +30 = 17; c4 7 +2 +30 = 39
        {     "4k3/8/8/8/PPP5/8/8/4K3 w - -",  73,    0,    0, 0x07,    0},
 // Black mirror of the backward case: d5 backward behind c4/e4, White d3 closes it.
  // d5: 15 -12 = 3; c4 8; e4 10; White d3: 6 -10 = -4
        {"4k3/8/8/3p4/2p1p3/3P4/8/4K3 b - -",  25, 0x08, 0x08,    0,    0},
 // Black doubled on h (no edge penalty there); behind means a higher rank for Black:
  // h7 2 -4 isolated +10 = 8; h6 -2 -6 doubled -4 +18 = 6
        {      "4k3/7p/7p/8/8/8/8/4K3 b - -",  14,    0, 0x80,    0, 0x80},
    };
    for (const PawnCase& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = test::board_engine(c.fen);
        PawnInfo info;
        EXPECT_EQ(engine->evaluate_pawns(info), c.score);
        EXPECT_EQ(info.weak_files[WHITE], c.weak_white);
        EXPECT_EQ(info.weak_files[BLACK], c.weak_black);
        EXPECT_EQ(info.passed_files[WHITE], c.passed_white);
        EXPECT_EQ(info.passed_files[BLACK], c.passed_black);
    }
}

TEST(PawnStructureTest, FileRanksRecordEveryPawnWithEmptyEdges) {
    auto engine = test::board_engine("4k3/p7/p7/8/8/8/7P/4K3 w - -");
    PawnInfo info;
    engine->evaluate_pawns(info);
    EXPECT_EQ(info.pawn_ranks[BLACK][1 + 0], (1 << 6) | (1 << 5));
    EXPECT_EQ(info.pawn_ranks[WHITE][1 + 7], 1 << 1);
    for (int side = WHITE; side <= BLACK; ++side) {
        EXPECT_EQ(info.pawn_ranks[side][0], 0);
        EXPECT_EQ(info.pawn_ranks[side][9], 0);
    }
}

struct ShelterCase {
    const char* fen;
    int stage;
    Shelter white, black;  // king side, queen side, d file, e file
};

TEST(PawnStructureTest, ShelterValues) {
    const ShelterCase cases[] = {
        {                                   START_FEN,STAGE_OPENING, {31, 31, -10, -10},{31, 31, -10, -10}                                                                                         },
 // White f4 g2 h3 -> [3][1][2]; c3 b2 a4 -> [2][1][3]. d: -10 -8 (only d6) +0 (c) -8 (e)
  // e: -10 -10 -6 (d) +0 (f). Black f7 g6 h7 -> [1][2][1]; d: -10 +0 -6 (c) -8 (e);
  // e: -10 -10 +0 +0
        {"4k3/5p1p/3p2p1/8/P4P2/2P4P/1P4P1/4K3 w - -",
         STAGE_MIDDLEGAME, {24, 17, -26, -26},
         {24, 0, -24, -20}                                                                                  },
 // A g-pawn on the fifth counts as one on the fourth: [1][3][1]
        {            "4k3/8/8/6P1/8/8/5P1P/4K3 w - -", STAGE_OPENING,  {17, 0, -36, -28},   {0, 0, -36, -34}},
 // No shelter in the endgame stage
        {                                   START_FEN, STAGE_ENDGAME,       {0, 0, 0, 0},       {0, 0, 0, 0}},
    };
    for (const ShelterCase& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine        = test::board_engine(c.fen);
        engine->game_stage = c.stage;
        PawnInfo info;
        engine->evaluate_pawns(info);
        const Shelter* expected[2] = {&c.white, &c.black};
        for (int side = WHITE; side <= BLACK; ++side) {
            SCOPED_TRACE(side);
            EXPECT_EQ(info.shelter[side].king_side, expected[side]->king_side);
            EXPECT_EQ(info.shelter[side].queen_side, expected[side]->queen_side);
            EXPECT_EQ(info.shelter[side].d_file, expected[side]->d_file);
            EXPECT_EQ(info.shelter[side].e_file, expected[side]->e_file);
        }
    }
}

TEST(PawnStructureTest, StageTablesChangeThePawnScore) {
    // One White pawn on e4: table -10 isolated +30 passed
    struct {
        int stage;
        int score;
    } const cases[] = {
        {   STAGE_OPENING, 15 - 10 + 30},
        {STAGE_MIDDLEGAME, 12 - 10 + 30},
        {   STAGE_ENDGAME,  5 - 10 + 30}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        auto engine        = test::board_engine("4k3/8/8/8/4P3/8/8/4K3 w - -");
        engine->game_stage = c.stage;
        engine->select_stage_tables();
        EXPECT_EQ(engine->tables_stage, c.stage);
        PawnInfo info;
        EXPECT_EQ(engine->evaluate_pawns(info), c.score);
    }
}

TEST(PawnHashTest, SizesFollowTheRequest) {
    struct {
        int size_mb;
        uint32_t entries;
        const char* line;
    } const cases[] = {
        {1,  16384, "PAWN HASH TABLE:    0 MB\n"},
        {2,  32768, "PAWN HASH TABLE:    1 MB\n"},
        {8, 131072, "PAWN HASH TABLE:    6 MB\n"},
        {0,      1, "PAWN HASH TABLE:    0 MB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size_mb);
        auto engine = test::board_engine();
        EXPECT_EQ(allocate_quietly(*engine, c.size_mb), c.line);
        EXPECT_EQ(engine->pawn_hash.entry_mask + 1, c.entries);
        EXPECT_EQ(engine->pawn_hash.hits, 0);
    }
}

TEST(PawnHashTest, SecondLookupHitsWithTheSameScore) {
    const char* fen = "r1bqkb1r/pp1p1ppp/2n2n2/2p1p3/4P3/2NP1N2/PPP2PPP/R1BQKB1R w KQkq -";
    auto engine     = test::board_engine(fen);
    allocate_quietly(*engine, 2);
    engine->prepare_evaluation();
    const int first = engine->evaluate(-10000, 10000);
    EXPECT_EQ(engine->pawn_hash.hits, 0);
    const PawnHashEntry& entry =
        engine->pawn_hash.entries[uint32_t(engine->pawn_key) & engine->pawn_hash.entry_mask];
    EXPECT_EQ(entry.key_low, uint32_t(engine->pawn_key));
    EXPECT_EQ(entry.key_high, uint32_t(engine->pawn_key >> 32));

    EXPECT_EQ(engine->evaluate(-10000, 10000), first);
    EXPECT_EQ(engine->pawn_hash.hits, 1);

    // The stored score is White's: a hit with Black to move must give what a fresh
    // computation with Black to move gives.
    engine->side_to_move = BLACK;
    const int black_hit  = engine->evaluate(-10000, 10000);
    EXPECT_EQ(engine->pawn_hash.hits, 2);
    auto fresh          = test::board_engine(fen);
    fresh->side_to_move = BLACK;
    fresh->prepare_evaluation();
    EXPECT_EQ(black_hit, fresh->evaluate(-10000, 10000));
}

TEST(PawnHashTest, PawnlessPositionMatchesAnEmptyEntry) {
    auto engine = test::board_engine("4k3/8/8/8/8/8/8/R3K3 w - -");
    allocate_quietly(*engine, 1);
    engine->prepare_evaluation();
    engine->evaluate(-10000, 10000);
    EXPECT_EQ(engine->pawn_hash.hits, 1);
}

TEST(PawnHashTest, ClearEmptiesEveryEntryButKeepsHits) {
    auto engine = test::board_engine();
    allocate_quietly(*engine, 1);
    engine->prepare_evaluation();
    engine->evaluate(-10000, 10000);
    engine->evaluate(-10000, 10000);
    engine->clear_pawn_hash();
    EXPECT_EQ(engine->pawn_hash.hits, 1);
    const PawnHashEntry& entry =
        engine->pawn_hash.entries[uint32_t(engine->pawn_key) & engine->pawn_hash.entry_mask];
    EXPECT_EQ(entry.key_low, 0u);
    EXPECT_EQ(entry.key_high, 0u);
    EXPECT_EQ(entry.score, 0);
    EXPECT_EQ(entry.info.pawn_ranks[WHITE][1], 0);
    // The next evaluation recomputes and stores again.
    engine->evaluate(-10000, 10000);
    EXPECT_EQ(engine->pawn_hash.hits, 1);
    EXPECT_EQ(entry.key_low, uint32_t(engine->pawn_key));
}

TEST(PawnHashTest, EvaluationWithoutATableStillScoresPawns) {
    auto with_table    = test::board_engine("4k3/8/8/2P1P3/3P4/8/8/4K3 w - -");
    auto without_table = test::board_engine("4k3/8/8/2P1P3/3P4/8/8/4K3 w - -");
    allocate_quietly(*with_table, 1);
    with_table->prepare_evaluation();
    without_table->prepare_evaluation();
    EXPECT_EQ(without_table->evaluate(-10000, 10000), with_table->evaluate(-10000, 10000));
}

}  // namespace
