// Static exchange evaluation on hand-built exchanges (x-rays included), and the quiescence
// search's stand pat, filters, counters, mate-by-king-capture and bookkeeping.
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::string text_of(const Move& move) {
    char buf[16];
    Engine::move_to_text(move, buf);
    return buf;
}

Move move_of(const Engine& engine, const char* text) {
    const int from = (text[0] - 'a') + 16 * (text[1] - '1');
    const int to   = (text[2] - 'a') + 16 * (text[3] - '1');
    return engine.move_from_squares(from, to, 0);
}

TEST(SeeTest, ExchangesOnOneSquare) {
    struct Case {
        const char* name;
        const char* fen;
        const char* move;
        int expected;
    };
    const Case cases[] = {
        {     "PxN, pawn defends",   "4k3/8/2p5/3n4/4P3/8/8/4K3 w - -", "e4d5",  225},
        {     "NxP, pawn defends",   "4k3/8/2p5/3p4/8/4N3/8/4K3 w - -", "e3d5", -225},
        {        "NxP undefended",     "4k3/8/8/3p4/8/4N3/8/4K3 w - -", "e3d5",  100},
        {         "QxP, NxQ, RxN",   "4k3/8/5n2/3p4/8/8/Q7/3RK3 w - -", "a2d5", -550},
        {         "RxN, QxR, PxQ",   "3qk3/8/8/3n4/4P3/8/8/3RK3 w - -", "d1d5",  800},
        {       "rear rook joins",   "3rk3/8/8/3n4/8/8/3R4/3RK3 w - -", "d2d5",  325},
        {"bishop behind the pawn", "4k3/8/2p5/3p4/4P3/5B2/8/4K3 w - -", "e4d5",  100},
        {  "defender's rear rook", "3rk3/3r4/8/3n4/8/5B2/8/3RK3 w - -", "d1d5",    0},
        {         "black to move",   "4k3/8/8/3p4/4P3/5P2/8/4K3 b - -", "d5e4",    0},
        {"king recapture assumed",     "4k3/3p4/8/8/B7/8/8/3RK3 w - -", "d1d7", 9600},
        {"quiet move into attack",      "4k3/8/8/4p3/8/8/8/3NK3 w - -", "d1f2",    0},
        {   "quiet move en prise",     "4k3/8/8/8/4p3/8/8/4K1N1 w - -", "g1f3", -325},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine        = test::board_engine(c.fen);
        const Move move    = move_of(*engine, c.move);
        const uint64_t key = engine->hash_key;
        ASSERT_TRUE(engine->is_move_valid(move));
        EXPECT_EQ(engine->see(move), c.expected);
        EXPECT_EQ(engine->hash_key, key);
        EXPECT_TRUE(engine->check_position());
    }
}

// An engine started as the program starts, so that the evaluation has its tables.
class QuiesceTest : public ::testing::Test {
protected:
    void load(const char* fen) {
        engine = test::started_engine();
        engine->set_fen(fen);
        engine->reset_history();
        engine->prepare_evaluation();
        engine->select_stage_tables();
    }

    PlyRecord& root() { return engine->ply_records[0]; }

    std::vector<std::pair<std::string, int64_t>> kept() {
        std::vector<std::pair<std::string, int64_t>> out;
        for (int i = 0; i < root().move_count; ++i) {
            out.emplace_back(text_of(root().moves[i]), root().scores[i]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::ScratchDir dir;
    std::unique_ptr<Engine> engine;
};

TEST_F(QuiesceTest, StandPatAtBetaReturnsBeforeGenerating) {
    load("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    const int stand   = engine->evaluate(-INF_SCORE, -MATE);
    root().move_count = 77;
    EXPECT_EQ(engine->quiesce(-INF_SCORE, -MATE), stand);
    EXPECT_EQ(root().move_count, 77);
    EXPECT_EQ(engine->stats.nodes, 1u);
    EXPECT_EQ(engine->stats.qnodes, 1u);
}

TEST_F(QuiesceTest, LastPlyReturnsStandPatWithoutGenerating) {
    load("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    const int stand                             = engine->evaluate(-INF_SCORE, INF_SCORE);
    engine->ply                                 = MAX_PLY - 1;
    engine->ply_records[MAX_PLY - 1].move_count = 77;
    EXPECT_EQ(engine->quiesce(-INF_SCORE, INF_SCORE), stand);
    EXPECT_EQ(engine->ply_records[MAX_PLY - 1].move_count, 77);
}

TEST_F(QuiesceTest, KingCaptureScoresMateWhateverWasScoredBefore) {
    // The pawn capture is generated, and scored, before the rook's capture of the king.
    struct Case {
        int ply;
        int expected;
    };
    const Case cases[] = {
        {0, 10000},
        {3,  9997}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ply);
        load("4k3/8/8/2p5/3P4/8/8/4RK2 w - -");
        engine->ply      = c.ply;
        engine->game_ply = c.ply;
        EXPECT_EQ(engine->quiesce(-INF_SCORE, INF_SCORE), c.expected);
        EXPECT_EQ(engine->stats.qnodes, 1u);
    }
}

TEST_F(QuiesceTest, KeptCapturesAndTheirScores) {
    struct Case {
        const char* name;
        const char* fen;
        std::vector<std::pair<std::string, int64_t>> kept;
        int see_cuts;
    };
    const Case cases[] = {
  // No exchange evaluation for a cheap piece taking a dear one: 875, not 975.
        {"undefended queen",   "4k3/8/8/3q4/4P3/8/8/4K3 w - -",                   {{"e4d5", 875}}, 0},
 // Only the queen promotions, by capture and by advance.
        {      "promotions",    "1n2k3/P7/8/8/8/8/8/4K3 w - -", {{"a7a8Q", 875}, {"a7b8Q", 1200}}, 0},
        {  "losing capture", "4k3/8/2p5/3p4/8/4N3/8/4K3 w - -",                                {}, 1},
        {   "even exchange", "4k3/8/8/3p4/4P3/5P2/8/4K3 b - -",                     {{"d5e4", 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.fen);
        engine->quiesce(-INF_SCORE, INF_SCORE);
        EXPECT_EQ(kept(), c.kept);
        EXPECT_EQ(engine->stats.see_cuts, c.see_cuts);
        EXPECT_EQ(engine->stats.delta_cuts, 0);
    }
}

TEST_F(QuiesceTest, CaptureThatCannotReachAlphaIsDroppedAndCounted) {
    // PxN scores 225; with alpha 300 above the stand pat it cannot help.
    load("4k3/8/8/3n4/4P3/8/8/4K3 w - -");
    const int alpha = engine->evaluate(-INF_SCORE, INF_SCORE) + 300;
    const int stand = engine->evaluate(alpha, alpha + 1);
    ASSERT_GT(alpha - stand, 225);
    EXPECT_EQ(engine->quiesce(alpha, alpha + 1), stand);
    EXPECT_EQ(engine->stats.delta_cuts, 1);
    EXPECT_EQ(root().move_count, 0);
    EXPECT_EQ(engine->stats.qnodes, 1u);
}

TEST_F(QuiesceTest, SearchLeavesThePositionAsFoundAndRecordsTheBestMove) {
    load("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    const uint64_t key = engine->hash_key;
    const int stand    = engine->evaluate(-INF_SCORE, INF_SCORE);
    const int score    = engine->quiesce(-INF_SCORE, INF_SCORE);
    EXPECT_GT(score, stand);
    EXPECT_EQ(text_of(root().best_move), "e4d5");
    EXPECT_EQ(engine->history[0].move.to, root().best_move.to);
    EXPECT_EQ(engine->hash_key, key);
    EXPECT_EQ(engine->side_to_move, WHITE);
    EXPECT_EQ(engine->ply, 0);
    EXPECT_EQ(engine->game_ply, 0);
    EXPECT_TRUE(engine->check_position());
    EXPECT_EQ(engine->stats.nodes, 2u);  // the capture's child has nothing to take
    EXPECT_EQ(engine->stats.qnodes, 2u);
}

}  // namespace
