// Inputs a hostile or careless user finds: searches that must stay within their limits,
// positions the engine must refuse, commands that must listen while they run, and files that
// are not what they seem. The real binary in a scratch directory, its output compared exactly.
#include <gtest/gtest.h>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

using test::session;

constexpr int DEADLINE_MS = 60000;

constexpr const char* DEFAULTS = "Can't find velkoran.ini. Using defaults:\n\n"
                                 "BOOK_CACHE     :    2 MB\n"
                                 "MAIN HASH TABLE:    8 MB\n"
                                 "PAWN HASH TABLE:    1 MB\n";

// One record in use: a loadable book.
std::string small_book() {
    return std::string("\1\0\0\0\0\0\0\0", 8) +
           std::string("\x10\0\0\0\0\0\0\0\1\0\0\0\0\0d\0", 16);
}

// Each hint leaves its root in the table at a greater depth; a depth limit must still hold,
// since a depth-limited search reads no input and nothing else would end it.
TEST(DepthLimitTest, RepeatedHintsStayWithinTheLimit) {
    std::string input = "xboard\nsd 1\n";
    for (int i = 0; i < 50; ++i) {
        input += "hint\n";
    }
    const std::string out = session(input + "quit\n");
    EXPECT_TRUE(std::regex_match(out, std::regex("WHITE<1>: \n(Hint: [a-h][1-8][a-h][1-8]\n){50}"
                                                 "Share and enjoy!\n")))
        << out;
}

// Ten queens too many: the score shows the bound, and the engine neither resigns nor takes
// the first quiet move for a mate (Qd3 stalemates).
TEST(HugeMaterialTest, ScoreIsBoundedAndTheEnginePlaysOn) {
    const std::string position =
        "xboard\nforce\nnopost\neasy\nsetboard 7k/8/8/8/8/Q7/RRBBNNQ1/QQQQQQQK w - -\n";
    EXPECT_EQ(session(position + "score\n"), "WHITE<1>: \nscore=9000\n");
    const std::string searched = session(position + "sd 3\ngo\n");
    EXPECT_TRUE(std::regex_match(
        searched, std::regex("WHITE<1>: \nmove [a-h][1-8][a-h][1-8]\n1-0 \\{White mates\\}\n")))
        << searched;
    const std::string hurried = session(position + "level 40 0:01 0\ntime 1\ngo\n");
    EXPECT_TRUE(std::regex_search(hurried, std::regex("^WHITE<1>: \nmove [a-h][1-8][a-h][1-8]\n")))
        << hurried;
}

// "black" hands the move to Black while White stands in check: hint, analysis and play all
// refuse, since every search from there would capture the king; "white" mends it.
TEST(UnplayablePositionTest, SearchesRefuseAKingInCheckOnTheOtherSide) {
    const std::string out =
        session("xboard\nforce\nnopost\nsd 2\nsetboard 4k3/8/8/8/8/8/8/r3K3 w - -\nblack\n"
                "hint\nanalyze\ngo\nfen\nwhite\nforce\nhint\n");
    const std::string refused = "Illegal position: the side not to move is in check\n";
    EXPECT_TRUE(std::regex_match(out, std::regex("WHITE<1>: \n" + refused + refused + refused +
                                                 "4k3/8/8/8/8/8/8/r3K3 b - -\n"
                                                 "Hint: e1[a-h][1-8]\n")))
        << out;
}

// perft 20 would count for ever. A person at the console stops it with the interrupt key or,
// at a terminal, with a typed line, which is then run as a command; the count so far is no
// total and is not shown as one. A count that finishes is not disturbed by the looks.
TEST(ListeningCountTest, InterruptKeyStopsAConsoleCount) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    engine.send("perft 20\n");
    ASSERT_TRUE(engine.wait_for("WHITE<1>: .", 0, DEADLINE_MS)) << engine.output();
    const size_t before = engine.output().find("WHITE<1>: .") + 10;
    engine.interrupt();
    engine.send("fen\n");
    ASSERT_TRUE(engine.wait_for("-\nWHITE<1>: ", before, DEADLINE_MS)) << engine.output();
    EXPECT_TRUE(std::regex_match(engine.output().substr(before),
                                 std::regex("\\.+\nperft stopped by input after [0-9]+ moves in "
                                            "[0-9]+\\.[0-9]{2} secs\nWHITE<1>: " +
                                            std::string(START_FEN) + "\nWHITE<1>: ")))
        << engine.output().substr(before);
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

TEST(ListeningCountTest, TypedLineStopsACountAtATerminal) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path(), true);
    // Two million leaves, past the first look at the input.
    engine.send("setboard rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -\nperft 4\n");
    ASSERT_TRUE(engine.wait_for("searched 2103487 moves in ", 0, DEADLINE_MS)) << engine.output();
    const size_t before = engine.output().size();
    engine.send("new\nperft 8\n");
    ASSERT_TRUE(engine.wait_for(".", before, DEADLINE_MS)) << engine.output();
    const size_t dots = engine.output().find('.', before);
    engine.send("fen\n");
    ASSERT_TRUE(engine.wait_for("-\nWHITE<1>: ", dots, DEADLINE_MS)) << engine.output();
    EXPECT_TRUE(std::regex_match(engine.output().substr(dots),
                                 std::regex("\\.+\nperft stopped by input after [0-9]+ moves in "
                                            "[0-9]+\\.[0-9]{2} secs\nWHITE<1>: " +
                                            std::string(START_FEN) + "\nWHITE<1>: ")))
        << engine.output().substr(dots);
    const size_t after = engine.output().size();
    engine.send("perf\nfen\n");
    ASSERT_TRUE(engine.wait_for(std::string(START_FEN) + "\n", after, DEADLINE_MS))
        << engine.output();
    EXPECT_TRUE(std::regex_match(engine.output().substr(after),
                                 std::regex("perf stopped by input after generating [0-9]+ moves "
                                            "in [0-9]+\\.[0-9]{2} secs\nWHITE<1>: " +
                                            std::string(START_FEN) + "\n(WHITE<1>: )?")))
        << engine.output().substr(after);
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

// From a pipe or a file the lines after a count are a script's next commands, and under a GUI
// the protocol owns the input: they wait, and run after the count, in order. Under the
// sanitizers perft 5 and perf would take minutes; perft 3 walks the same way.
TEST(ListeningCountTest, ScriptedLinesWaitForTheCount) {
    const bool slow = test::ADDRESS_SANITIZER;
    const std::string perft = slow ? "perft 3\n" : "perft 5\n";
    const std::string perft_total = std::string("\nsearched ") + (slow ? "8902" : "4865609") +
                                    " moves in [0-9]+\\.[0-9]{2} secs at a rate of [0-9]+ "
                                    "moves/sec\n";
    const std::string perf_lines =
        "generated 20000000 moves in [0-9]+\\.[0-9]{2} secs at a rate of [0-9]+ moves/sec\n"
        "generated/made/unmade 20000000 moves in [0-9]+\\.[0-9]{2} secs at a rate of [0-9]+ "
        "moves/sec\n";
    const std::string fen = START_FEN;
    struct Case {
        std::string input;
        std::string expected;
        bool with_perf;
    };
    const Case cases[] = {
        {perft + "quit\n", "WHITE<1>: \\.{20}" + perft_total + "WHITE<1>: Share and enjoy!\n",
         false},
        {perft, "WHITE<1>: \\.{20}" + perft_total + "WHITE<1>: ", false},
        {"xboard\n" + perft + "fen\n", "WHITE<1>: \n\\.{20}" + perft_total + fen + "\n", false},
        {"perf\nfen\n", "WHITE<1>: " + perf_lines + "WHITE<1>: " + fen + "\nWHITE<1>: ", true},
        {"xboard\nperf\nfen\n", "WHITE<1>: \n" + perf_lines + fen + "\n", true},
    };
    for (const Case& c : cases) {
        if (c.with_perf && slow) {
            continue;
        }
        SCOPED_TRACE(c.input);
        const std::string out = session(c.input);
        EXPECT_TRUE(std::regex_match(out, std::regex(c.expected))) << out;
    }
}

// A file on standard input reads as ready at every look, to its end included.
TEST(ListeningCountTest, CommandFileRunsInOrder) {
    test::ScratchDir dir;
    dir.write_file("commands.txt", "perft 4\nfen\nquit\n");
    const std::string command = "cd '" + dir.path() + "' && " +
                                test::engine_command() + " < commands.txt > out.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = test::after_startup(dir.read_file("out.txt"));
    EXPECT_TRUE(std::regex_match(out, std::regex("WHITE<1>: \\.{20}\nsearched 197281 moves in "
                                                 "[0-9]+\\.[0-9]{2} secs at a rate of [0-9]+ "
                                                 "moves/sec\nWHITE<1>: " +
                                                 std::string(START_FEN) +
                                                 "\nWHITE<1>: Share and enjoy!\n")))
        << out;
}

// FIFOs in place of the settings, log, book and book source files: opening one would wait
// for a writer for ever, so each is refused as a missing file is, at start-up and by the
// book commands.
TEST(FileKindTest, FifosAreRefusedWithoutBlocking) {
    test::ScratchDir dir;
    for (const char* name : {"velkoran.ini", "velkoran.log", "book.dat", "pipe.dat"}) {
        ASSERT_EQ(mkfifo(name, 0644), 0) << name;
    }
    dir.write_file("good.dat", small_book());
    const test::RunResult run = test::run_with_deadline(
        dir.path(),
        "book load pipe.dat\nbook merge good.dat pipe.dat\nbook cpgn pipe.dat\n"
        "book cline pipe.dat\nquit\n",
        DEADLINE_MS);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(test::after_startup(run.output),
              "WHITE<1>: Can't find pipe.dat\nWHITE<1>: Can't find pipe.dat\n"
              "WHITE<1>: Can't find book source\nWHITE<1>: Can't find book source\n"
              "WHITE<1>: Share and enjoy!\n");
    EXPECT_NE(run.output.find(std::string(DEFAULTS) + "Can't find book.dat\n\n"), std::string::npos)
        << run.output;
}

// libgaviotatb opens every table name it knows in each tablebase directory at start-up, so a
// FIFO under such a name would hold the engine for ever: that directory is left out, and the
// tables of the others still answer.
TEST(FileKindTest, TablebaseDirectoryWithAFifoIsLeftOut) {
    test::ScratchDir dir;
    ASSERT_EQ(mkdir("tables", 0755), 0);
    ASSERT_EQ(mkfifo("tables/kqk.gtb.cp4", 0644), 0);
    dir.write_file("velkoran.ini",
                   std::string("USE_TB 1\nTB_PATH tables;") + test::DEBIAN_TABLES + "\n");
    const test::RunResult run = test::run_with_deadline(
        dir.path(), "setboard 8/8/8/3k4/8/8/8/4K1Q1 w - -\nsd 2\ngo\nquit\n", DEADLINE_MS);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_NE(run.output.find("Can't find book.dat\n"
                              "Tablebase directory tables not used: tables/kqk.gtb.cp4 is no "
                              "regular file\n\nWHITE<1>: "),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\ntbhits   = +[1-9][0-9]*   ")))
        << run.output;
}

// A "book.dat.tmp" folder left in the way does not stop the save, and nothing is left beside
// the book afterwards.
TEST(FileKindTest, SaveSucceedsWithATemporaryNameTaken) {
    test::ScratchDir dir;
    dir.write_file("book.dat", small_book());
    ASSERT_EQ(mkdir("book.dat.tmp", 0755), 0);
    const test::RunResult run =
        test::run_with_deadline(dir.path(), "book save book.dat\nquit\n", DEADLINE_MS);
    EXPECT_EQ(test::after_startup(run.output), "WHITE<1>: WHITE<1>: Share and enjoy!\n");
    EXPECT_EQ(dir.read_file("book.dat"), small_book());
    EXPECT_EQ(dir.listing(), "book.dat book.dat.tmp velkoran.log");
}

}  // namespace
