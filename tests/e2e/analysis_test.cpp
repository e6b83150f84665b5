// Analysis under a GUI: while the engine analyses, the GUI sends the moves played on its board,
// take-backs and new positions, and the thinking that follows must be about the position the
// GUI shows. The console keeps its own analysis, which only "exit" and "." reach.

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char FEATURES[] =
    "feature setboard=1 analyze=1 draw=0 done=1 myname=\"VELKORAN 1.04a QX\"\n";
constexpr const char ENDGAME[] = "8/8/8/4k3/8/8/4P3/4K3 w - -";

// The position after the moves, from the start, as the engine's "fen" writes it.
std::string fen_after(std::initializer_list<const char*> moves) {
    test::GameTracker board;
    for (const char* move : moves) {
        EXPECT_TRUE(board.play(move)) << move;
    }
    return board.fen();
}

// An XBoard thinking line: depth, score, centiseconds, nodes, then the variation, which for
// Black to move at the root opens with "1. ...".
const std::regex THINKING("^[0-9]+ -?[0-9]+ [0-9]+ [0-9]+ 1\\. (\\.\\.\\. )?([^ !?]+)");

// The engine under a GUI that has started its analysis mode, as xboard does.
class GuiAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        engine.send("xboard\nprotover 2\n");
        ASSERT_TRUE(engine.wait_for(FEATURES)) << engine.output();
        engine.send("new\nlevel 40 5 0\npost\nhard\nforce\n");
    }

    void TearDown() override {
        engine.send("quit\n");
        EXPECT_TRUE(engine.wait_exit());
        // The analysis never plays a move of its own.
        EXPECT_EQ(engine.output().find("move "), std::string::npos) << engine.output();
    }

    // Sends the lines, then waits for the first thinking line written for the side to move of
    // `fen`; its first move must be legal there. Thinking lines of the position before may
    // come first (the stopped search shows its variation), but none may follow. When the side
    // stays the same, the new search is known to have started once `after` is printed.
    void expect_thinking_for(const std::string& lines, const std::string& fen,
                             const std::string& after = "") {
        SCOPED_TRACE(lines + "on " + fen);
        check_no_stale_lines();
        const bool black = fen.find(" b ") != std::string::npos;
        size_t pos       = engine.output().size();
        engine.send(lines);
        if (!after.empty()) {
            ASSERT_TRUE(engine.wait_for(after, pos)) << engine.output().substr(pos);
            pos = engine.output().find(after, pos) + after.size();
        }
        for (;;) {
            ASSERT_TRUE(engine.wait_for("\n", pos)) << engine.output().substr(pos);
            size_t end       = engine.output().find('\n', pos);
            std::string line = engine.output().substr(pos, end - pos);
            pos              = end + 1;
            std::smatch m;
            if (!std::regex_search(line, m, THINKING) || m[1].matched != black) {
                continue;
            }
            test::GameTracker board(fen);
            EXPECT_FALSE(board.to_coordinates(m[2].str()).empty())
                << m[2] << " is no legal move in " << fen << ": " << line;
            current_side_black = black;
            current_from       = end + 1;
            return;
        }
    }

    // Since the last position's first thinking line, every thinking line was for its side.
    void check_no_stale_lines() {
        std::string text = engine.output().substr(current_from);
        for (size_t pos = 0, end = 0; (end = text.find('\n', pos)) != std::string::npos;
             pos = end + 1) {
            std::smatch m;
            std::string line = text.substr(pos, end - pos);
            if (std::regex_search(line, m, THINKING)) {
                EXPECT_EQ(m[1].matched, current_side_black) << "a stale line: " << line;
            }
        }
    }

    test::ScratchDir dir;
    test::LiveEngine engine{dir.path()};
    size_t current_from     = 0;
    bool current_side_black = false;
};

// The whole round of xboard's analysis mode: moves, a take-back, a new position, a typing
// error, then "exit" with the engine in force mode on the GUI's position.
TEST_F(GuiAnalysis, FollowsTheBoardUntilExit) {
    const std::string after_e4    = fen_after({"e2e4"});
    const std::string after_e4_e5 = fen_after({"e2e4", "e7e5"});
    current_from                  = engine.output().size();
    expect_thinking_for("e2e4\nanalyze\n", after_e4);
    expect_thinking_for("e7e5\n", after_e4_e5);
    expect_thinking_for("undo\n", after_e4);
    expect_thinking_for("setboard 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1\n", ENDGAME);

    expect_thinking_for("e2e5\n", ENDGAME, "Error (unknown command): e2e5\n");

    test::GameTracker board(ENDGAME);
    ASSERT_TRUE(board.play("e2e4"));
    expect_thinking_for("e2e4\n", board.fen());
    check_no_stale_lines();

    // After "exit" the engine plays no side: a move for either side is only played.
    ASSERT_TRUE(board.play("e5d6"));
    size_t from = engine.output().size();
    engine.send("exit\ne5d6\nfen\n");
    ASSERT_TRUE(engine.wait_for(board.fen() + "\n", from)) << engine.output().substr(from);
}

// "new" and "remove" during the analysis; "." between two moves still answers with a status
// line, not an error.
TEST_F(GuiAnalysis, NewAndRemoveAreFollowedToo) {
    const std::string after_e4    = fen_after({"e2e4"});
    const std::string after_e4_e5 = fen_after({"e2e4", "e7e5"});
    current_from                  = engine.output().size();
    expect_thinking_for("e2e4\nanalyze\n", after_e4);
    expect_thinking_for("e7e5\n", after_e4_e5);
    size_t from = engine.output().size();
    engine.send(".\n");
    ASSERT_TRUE(engine.wait_for("stat01: ", from)) << engine.output().substr(from);
    expect_thinking_for("remove\n", START_FEN);
    expect_thinking_for("new\ne2e4\n", after_e4);
    from = engine.output().size();
    engine.send("exit\nfen\n");
    ASSERT_TRUE(engine.wait_for(after_e4 + "\n", from));
    EXPECT_EQ(engine.output().find("Error", from), std::string::npos) << engine.output();
}

// A blank line is no command: the analysis runs on and still answers the next status request.
TEST_F(GuiAnalysis, BlankLinesLeaveTheAnalysisRunning) {
    current_from = engine.output().size();
    expect_thinking_for("e2e4\nanalyze\n", fen_after({"e2e4"}));
    size_t from = engine.output().size();
    engine.send("\n   \n.\n");
    ASSERT_TRUE(engine.wait_for("stat01: ", from, 10000)) << engine.output().substr(from);
    expect_thinking_for("e7e5\n", fen_after({"e2e4", "e7e5"}));
}

// "ping" is answered at once, and the analysis goes on: the time of the next status line
// still counts from the search's start.
TEST_F(GuiAnalysis, PingIsAnsweredWithoutStoppingTheAnalysis) {
    current_from = engine.output().size();
    expect_thinking_for("e2e4\nanalyze\n", fen_after({"e2e4"}));
    const std::regex status("stat01: ([0-9]+) ");
    auto elapsed = [&]() {
        const size_t from = engine.output().size();
        engine.send(".\n");
        if (!engine.wait_for("stat01: ", from, 10000) ||
            !engine.wait_for("\n", engine.output().find("stat01: ", from))) {
            ADD_FAILURE() << engine.output().substr(from);
            return -1;
        }
        std::smatch m;
        const std::string tail = engine.output().substr(engine.output().find("stat01: ", from));
        return std::regex_search(tail, m, status) ? std::stoi(m[1].str()) : -1;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int before = elapsed();
    size_t from      = engine.output().size();
    engine.send("ping 21\n");
    ASSERT_TRUE(engine.wait_for("pong 21\n", from, 10000)) << engine.output().substr(from);
    EXPECT_GT(before, 0);
    EXPECT_GE(elapsed(), before);
}

// A depth-limited analysis ends by itself; the next move the GUI sends is analysed all the
// same, and a status request in between gets no error.
TEST(GuiAnalysisTest, FinishedAnalysisStartsAgainOnTheNextMove) {
    test::ScratchDir dir;
    test::LiveEngine engine{dir.path()};
    engine.send("xboard\nsd 2\npv 1\npost\nanalyze\n");
    ASSERT_TRUE(engine.wait_for("\n2 ")) << engine.output();
    size_t from = engine.output().size();
    engine.send(".\nping 1\n");
    ASSERT_TRUE(engine.wait_for("pong 1\n", from)) << engine.output();
    EXPECT_EQ(engine.output().find("rror", from), std::string::npos) << engine.output();
    from = engine.output().size();
    engine.send("e2e4\n");
    ASSERT_TRUE(engine.wait_for(" 1. ... ", from)) << engine.output();
    from = engine.output().size();
    engine.send("exit\nfen\n");
    EXPECT_TRUE(engine.wait_for(fen_after({"e2e4"}) + "\n", from)) << engine.output();
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

// A depth limit ends the analysis's iterations but never stops it reading: "exit", "quit" and
// the end of input are seen at once, at the console and under a GUI.
TEST(GuiAnalysisTest, DeepDepthLimitStillReadsInput) {
    const char* const scripts[] = {
        "xboard\nprotover 2\nanalyze\nsd 99999\nexit\nquit\n",
        "xboard\nprotover 2\nanalyze\nsd 99999\n", "sd 99999\nanalyze\nexit\nquit\n",
        "xboard\nprotover 2\nanalyze\nsd 99999\nhint\nexit\nquit\n",  // a hint of the session
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        test::ScratchDir dir;
        const test::RunResult run = test::run_with_deadline(dir.path(), script, 20000);
        EXPECT_TRUE(run.finished) << run.output;
    }
}

// A line that arrives while a hint is searched is run after it, in order: the GUI's move is
// played and analysed, not lost.
TEST(GuiAnalysisTest, MoveSentDuringAHintIsKept) {
    const std::string out = test::session("xboard\nprotover 2\nanalyze\nhint\ne2e4\nexit\nfen\n");
    EXPECT_NE(out.find(fen_after({"e2e4"}) + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Illegal move"), std::string::npos) << out;
}

// A "ping" read while a hint is searched waits for the hint; the analysis that follows answers
// later ones at once, but never before it.
TEST(GuiAnalysisTest, PingsDuringAHintAreAnsweredInOrder) {
    const std::string out =
        test::session("xboard\nprotover 2\nanalyze\nsd 1\nhint\nping 3\nping 4\nexit\n");
    const size_t three = out.find("pong 3\n");
    ASSERT_NE(three, std::string::npos) << out;
    EXPECT_LT(three, out.find("pong 4\n")) << out;
}

}  // namespace
