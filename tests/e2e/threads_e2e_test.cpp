// Parallel search through the real binary: the thread count from the settings file, the UCI
// option and xboard's "cores", threads that really run while the engine searches and are gone
// once it answers, exactly one answer to a stopped infinite search, and an answer that the
// last line shows, whichever thread found it.
#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

int threads_of(pid_t pid) {
    int count = 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

// The engine's thread count once it has settled at `expected`, or what it was after a while.
int settled_threads(pid_t pid, int expected) {
    int count = 0;
    for (int i = 0; i < 200; ++i) {
        count = threads_of(pid);
        if (count == expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return count;
}

size_t occurrences(const std::string& text, const std::string& needle, size_t from) {
    size_t n = 0;
    for (size_t at = text.find(needle, from); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST(ThreadsE2eTest, SettingsFileGivesTheThreadCount) {
    struct Case {
        const char* line;
        int threads;
    };
    const Case cases[] = {{"THREADS 4\n", 4}, {"threads 0\n", 1}, {"THREADS -3\n", 1},
                          {"THREADS 500\n", 64}, {"THREADS many\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", c.line);
        const std::string out = test::run_engine(dir.path(), "uci\nquit\n");
        // Nothing is echoed for the key; the UCI option shows it as its default.
        EXPECT_EQ(out.find("THREADS"), std::string::npos);
        EXPECT_NE(out.find("option name Threads type spin default " + std::to_string(c.threads) +
                           " min 1 max 64\n"),
                  std::string::npos)
            << out;
    }
}

TEST(ThreadsE2eTest, CoresCommandTakesANumberFromOneOn) {
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {           "cores 4\n",                                                        ""},
        {         "cores 200\n",          "cores 200 is more than 64: 64 threads search\n"},
        {"cores 999999999999\n", "cores 999999999999 is more than 64: 64 threads search\n"},
        {           "cores 0\n",    "Error (cores needs a number from 1 to 64): cores 0\n"},
        {        "cores four\n", "Error (cores needs a number from 1 to 64): cores four\n"},
        {             "cores\n",      "Error (cores needs a number from 1 to 64): cores\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(test::session(std::string("xboard\n") + c.line + "quit\n"),
                  std::string("WHITE<1>: \n") + c.answer + "Share and enjoy!\n");
    }
}

// With four threads the engine searches with four, a stop ends them all at once with one
// answer, and a new count holds for the next search.
TEST(ThreadsE2eTest, UciThreadsRunWhileSearchingAndStopWithOneAnswer) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    engine.send("uci\n");
    ASSERT_TRUE(engine.wait_for("uciok\n"));
    const pid_t pid = engine.process_id();
    // A first search with a helper, so that a sanitizer's own thread is running before the
    // engine's threads are counted.
    engine.send("setoption name Threads value 2\nposition startpos\ngo depth 2\n");
    ASSERT_TRUE(engine.wait_for("bestmove ")) << engine.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int idle = threads_of(pid);
    for (int threads : {4, 2, 1}) {
        SCOPED_TRACE(threads);
        size_t from = engine.output().size();
        engine.send("setoption name Threads value " + std::to_string(threads) +
                    "\nposition startpos moves e2e4\ngo infinite\n");
        ASSERT_TRUE(engine.wait_for("info depth ", from)) << engine.output().substr(from);
        EXPECT_EQ(settled_threads(pid, idle + threads - 1), idle + threads - 1);
        engine.send("stop\n");
        ASSERT_TRUE(engine.wait_for("bestmove ", from)) << engine.output().substr(from);
        EXPECT_EQ(settled_threads(pid, idle), idle);
        engine.send("isready\n");
        ASSERT_TRUE(engine.wait_for("readyok\n", from));
        EXPECT_EQ(occurrences(engine.output(), "bestmove", from), 1u)
            << engine.output().substr(from);
    }
    engine.send("quit\n");
    int status = 0;
    EXPECT_TRUE(engine.wait_exit(30000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// With four threads a helper may give the answer; it is still one of the moves of "go
// searchmoves" (or any legal move without them), and the last line the GUI was shown before
// "bestmove" has that move first.
TEST(ThreadsE2eTest, UciAnswerIsAChosenMoveAndTheLastLineShowsIt) {
    struct Case {
        const char* position;
        const char* chosen;  // empty: every move
    };
    const Case cases[] = {
        {                        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",""                                                                                         },
        {                        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", "b5a4 b5c6 e1g1"},
        {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",               ""},
        {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
         "e2a6 d5e6 g2h3"                                                                                 },
        {                           "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",      "b4f4 e2e4"},
    };
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    engine.send("uci\nsetoption name Threads value 4\n");
    ASSERT_TRUE(engine.wait_for("uciok\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.chosen);
        const size_t from = engine.output().size();
        engine.send(std::string(c.position) + "\ngo movetime 300" +
                    (*c.chosen != '\0' ? std::string(" searchmoves ") + c.chosen : "") + "\n");
        ASSERT_TRUE(engine.wait_for("bestmove ", from, 20000)) << engine.output().substr(from);
        engine.send("isready\n");
        ASSERT_TRUE(engine.wait_for("readyok\n", from));
        const std::string out  = engine.output().substr(from);
        const size_t at        = out.find("bestmove ");
        const std::string best = out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
        if (*c.chosen != '\0') {
            EXPECT_NE((std::string(" ") + c.chosen + " ").find(" " + best + " "), std::string::npos)
                << best;
        }
        const size_t last = out.rfind("info depth ", at);
        ASSERT_NE(last, std::string::npos) << out;
        const std::string line = out.substr(last, out.find('\n', last) - last);
        EXPECT_NE((line + " ").find(" pv " + best + " "), std::string::npos) << out;
    }
    engine.send("quit\n");
    int status = 0;
    EXPECT_TRUE(engine.wait_exit(30000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Under xboard with "cores 4": a timed game move, pondering with helpers that the opponent's
// move stops, and analysis that "exit" ends.
TEST(ThreadsE2eTest, XboardCoresPlaysPondersAndAnalyses) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    engine.send("xboard\nprotover 2\n");
    ASSERT_TRUE(engine.wait_for(" smp=1 ")) << engine.output();
    const pid_t pid = engine.process_id();
    size_t from     = engine.output().size();
    // A short analysis with a helper first (see the UCI test), ended by "exit"; the unknown
    // word's answer tells when it is over.
    engine.send("cores 2\nsd 2\nforce\nanalyze\nexit\nnew\nsync\n");
    ASSERT_TRUE(engine.wait_for("Error (unknown command): sync\n", from)) << engine.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int idle = threads_of(pid);
    from           = engine.output().size();
    engine.send("cores 4\nsd 60\nnew\nlevel 0 0:05 0\npost\nhard\ne2e4\n");
    ASSERT_TRUE(engine.wait_for("move ", from)) << engine.output().substr(from);
    // Now pondering on its guess, with its helpers.
    EXPECT_EQ(settled_threads(pid, idle + 3), idle + 3);
    test::GameTracker game;
    ASSERT_TRUE(game.play("e2e4"));
    const size_t at     = engine.output().find("move ", from);
    const std::string m = engine.output().substr(at + 5, engine.output().find('\n', at) - at - 5);
    ASSERT_TRUE(game.play(m)) << m;
    // Any legal reply: a hit goes on searching, a miss stops and searches anew.
    const std::string reply = game.legal_moves().front();
    from                    = engine.output().size();
    engine.send("time 500\notim 500\n" + reply + "\n");
    ASSERT_TRUE(engine.wait_for("move ", from, 20000)) << engine.output().substr(from);
    engine.send("force\nanalyze\n");
    EXPECT_EQ(settled_threads(pid, idle + 3), idle + 3);
    engine.send("exit\n");
    EXPECT_EQ(settled_threads(pid, idle), idle);
    engine.send("quit\n");
    int status = 0;
    EXPECT_TRUE(engine.wait_exit(30000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// With several threads the table holds entries of every thread's search on a mate's way; a
// line whose score is a mate is still that mate. The first search leaves entries of another
// mate behind.
TEST(ThreadsE2eTest, HelpersMateLinesAreTheMate) {
    const char* fen = "k7/8/1K6/8/8/8/8/6Q1 w - - 0 1";
    for (const char* second : {"go movetime 300 searchmoves g1c5\n", "go movetime 300\n"}) {
        SCOPED_TRACE(second);
        const std::string out =
            test::session(std::string("uci\nsetoption name Threads value 6\nposition fen ") + fen +
                          "\ngo movetime 400 searchmoves g1b1\n" + second);
        int checked = 0;
        EXPECT_EQ(test::wrong_mate_lines(fen, out, checked), "") << out;
        EXPECT_GT(checked, 0) << out;
    }
}

}  // namespace
