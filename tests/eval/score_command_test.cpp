// The "score" command as the command loop runs it: the evaluation of the position with the
// stage tables left by start-up (no search has chosen others yet).
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(ScoreCommandTest, PrintsTheSideToMoveScore) {
    struct {
        const char* fen;
        const char* output;
    } const cases[] = {
        {          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -",   "score=0\n"},
        {     "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq -",  "score=13\n"},
        {     "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR b KQkq -", "score=-13\n"},
        {"r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w Kkq -",  "score=10\n"},
    };
    test::ScratchDir dir;
    auto engine = test::started_engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        {
            test::StdoutCapture quiet;
            engine->dispatch_command((std::string("setboard ") + c.fen).c_str());
        }
        test::StdoutCapture capture;
        engine->dispatch_command("score");
        EXPECT_EQ(capture.text(), c.output);
    }
}

}  // namespace
