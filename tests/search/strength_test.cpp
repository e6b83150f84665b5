// Limited playing strength: the ratings accepted, the spread of moves a weak setting plays
// and the repeatable full strength, what no setting gives away (a mate in one, the only move,
// a move far worse than the best), one thread, and time used as a person would expect.
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

std::unique_ptr<Engine> strength_engine(const char* fen, int elo, int depth = 5) {
    auto engine = test::searching_engine(fen, depth);
    engine->set_strength(elo);
    return engine;
}

std::string text_of(const Move& move) {
    char text[8];
    Engine::move_to_text(move, text);
    return text;
}

// The moves of so many searches of the same position, each on a fresh engine.
std::set<std::string> moves_played(const char* fen, int elo, int runs) {
    std::set<std::string> moves;
    for (int i = 0; i < runs; ++i) {
        auto engine = strength_engine(fen, elo);
        moves.insert(text_of(engine->think(0)));
    }
    return moves;
}

TEST(StrengthTest, RatingsOutsideTheRangeAreTakenAtItsEnds) {
    struct Case {
        int asked;
        int kept;
    };
    const Case cases[] = {
        {   0,    0},
        { -40,    0},
        {1000, 1350},
        {1350, 1350},
        {1700, 1700},
        {1899, 1899},
        {1900,    0},
        {9000,    0},
    };
    Engine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(engine.set_strength(c.asked), c.kept);
        EXPECT_EQ(engine.strength_elo, c.kept);
    }
}

TEST(StrengthTest, WeakSettingsVaryTheirMovesWhileFullStrengthRepeatsItself) {
    const char* fens[] = {
        START_FEN,
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        EXPECT_GE(moves_played(fen, MIN_STRENGTH_ELO, 12).size(), 2u);
        EXPECT_EQ(moves_played(fen, 0, 4).size(), 1u);
    }
}

TEST(StrengthTest, NoSettingGivesAwayAMateTheOnlyMoveOrMuchMoreThanItsMargin) {
    // Mates in one, for either side.
    for (int i = 0; i < 8; ++i) {
        auto white = strength_engine("6k1/5ppp/8/8/8/8/8/R5K1 w - -", MIN_STRENGTH_ELO);
        EXPECT_EQ(text_of(white->think(0)), "a1a8");
        auto black = strength_engine("1r4k1/8/8/8/8/8/5PPP/6K1 b - -", MIN_STRENGTH_ELO);
        EXPECT_EQ(text_of(black->think(0)), "b8b1");
    }

    // The only legal move comes back without a search.
    auto only = strength_engine("k7/8/8/8/8/8/8/1R4K1 b - -", MIN_STRENGTH_ELO);
    EXPECT_EQ(text_of(only->think(0)), "a8a7");
    EXPECT_EQ(only->stats.nodes, 0u);

    // The queen is attacked by a pawn: whatever is chosen keeps within the margin of the best
    // line, and at 1800 that leaves only queen moves that keep the queen.
    const char* fen = "rnb1kbnr/pppp1ppp/8/4p3/3q4/2P5/PP1PPPPP/RNBQKBNR b KQkq -";
    for (int i = 0; i < 12; ++i) {
        auto weak = strength_engine(fen, MIN_STRENGTH_ELO);
        weak->think(0);
        EXPECT_GE(weak->last_score, weak->pv_lines[0].score - 200);
        auto club  = strength_engine(fen, 1800);
        Move moved = club->think(0);
        EXPECT_GE(club->last_score, club->pv_lines[0].score - 100);
        EXPECT_EQ(moved.piece, QUEEN) << text_of(moved);
        EXPECT_EQ(moved.flags & MOVE_CAPTURE, 0) << text_of(moved);  // every capture loses her
    }
}

// The margin bounds what can be drawn, not only how likely it is: three lines just past it at
// the lowest rating would together be drawn about one time in ten without it.
TEST(StrengthTest, NoLineBeyondTheMarginIsEverDrawn) {
    auto engine = strength_engine(START_FEN, MIN_STRENGTH_ELO);
    engine->begin_strength_search();
    engine->strength_depth_done = 1;
    const char* moves[]         = {"e2e4", "d2d4", "g1f3", "c2c4"};
    const int scores[]          = {0, -201, -201, -201};  // the margin there is 200
    engine->pv_line_count       = 4;
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(engine->parse_move(moves[k], engine->pv_lines[k].moves[0]));
        engine->pv_lines[k].length = 1;
        engine->pv_lines[k].score  = scores[k];
    }
    seed_random(1);
    for (int i = 0; i < 300; ++i) {
        engine->choose_weaker_move();
        ASSERT_EQ(text_of(engine->ply_records[0].best_move), "e2e4") << "draw " << i;
    }
}

TEST(StrengthTest, ALimitedSearchUsesOneThreadAndShowsOnlyTheLinesAsked) {
    auto engine = strength_engine(START_FEN, 1500);
    engine->set_thread_count(4);
    engine->think(0);
    EXPECT_FALSE(engine->helper_pool);
    EXPECT_GE(engine->pv_line_count, 2);

    // Analysis plays no move: it is the full engine's, threads included.
    engine->analyzing = 1;
    engine->think(0);
    EXPECT_EQ(engine->pv_line_count, 1);
    EXPECT_TRUE(engine->helper_pool);
}

TEST(StrengthTest, ABudgetSpentEarlyStillLetsAShareOfTheMoveTimePass) {
    test::PipedStdin input;  // nothing waiting: only the clock ends the wait
    auto engine          = strength_engine(START_FEN, MIN_STRENGTH_ELO, 60);
    engine->limit_mode   = LIMIT_MOVE_TIME;
    engine->move_time_ms = 400;
    const int32_t start  = clock_ms();
    engine->think(0);
    EXPECT_TRUE(engine->strength_spent);
    EXPECT_GE(clock_ms() - start, 200);

    // Input during the wait ends it, as it would end a search. The line comes late enough for
    // the budget to be spent first even on a loaded machine under the sanitizers.
    engine->move_time_ms = 20000;
    std::thread sender([&input] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        input.send("force\n");
    });
    const int32_t again = clock_ms();
    engine->think(0);
    sender.join();
    EXPECT_TRUE(engine->strength_spent);
    EXPECT_LT(clock_ms() - again, 9000);
    EXPECT_EQ(input.next_line(), "force");
}

}  // namespace
