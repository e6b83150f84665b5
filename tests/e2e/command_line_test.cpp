// The program's arguments as scripts and packaging tools use them: help and version, the
// one-shot bench and perft runs, and the answer to a wrong argument. Each runs the real binary
// in a scratch directory, which must stay empty: no settings read, no log written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the binary with `arguments` (shell words) in `dir`, with nothing on its input; what it
// prints is kept beside the directory, which stays as the program left it.
ProgramRun run_binary(const test::ScratchDir& dir, const std::string& arguments) {
    const std::string out_path = dir.path() + ".out";
    const std::string err_path = dir.path() + ".err";
    const std::string command = "cd '" + dir.path() + "' && " + test::engine_command() + " " + arguments +
                                " < /dev/null > '" + out_path + "' 2> '" + err_path + "'";
    const int raw = std::system(command.c_str());
    ProgramRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = file_text(out_path);
    run.err = file_text(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

TEST(CommandLineTest, HelpAndVersionAnswerAndTouchNoFile) {
    const char* const help_words[] = {"--help", "-h"};
    const char* const version_words[] = {"--version", "-v"};
    for (const char* word : help_words) {
        SCOPED_TRACE(word);
        test::ScratchDir dir;
        const ProgramRun run = run_binary(dir, word);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("Usage: velkoran [--help | --version | bench [DEPTH] | perft "
                                "DEPTH [FEN]]\n",
                                0),
                  0u)
            << run.out;
        for (const char* mention : {"console", "without arguments", "velkoran.ini",
                                    "velkoran.log", "book.dat", "man velkoran"}) {
            EXPECT_NE(run.out.find(mention), std::string::npos) << mention;
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.listing(), "");
    }
    for (const char* word : version_words) {
        SCOPED_TRACE(word);
        test::ScratchDir dir;
        const ProgramRun run = run_binary(dir, word);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "Velkoran " VELKORAN_VERSION " QX, Mar28,2008\n"
                           "License GPL-3.0-or-later: GNU GPL version 3 or later "
                           "<https://www.gnu.org/licenses/>.\n");
        EXPECT_EQ(dir.listing(), "");
    }
}

// A mistyped argument must not start an engine that waits for input, nor say anything on
// standard output, where a GUI would read it as the engine's.
TEST(CommandLineTest, WrongArgumentsExitWithUsageStatus) {
    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"--bogus", "velkoran: unknown argument '--bogus'; try 'velkoran --help'\n"},
        {"xboard", "velkoran: unknown argument 'xboard'; try 'velkoran --help'\n"},
        {"--help extra", "velkoran: unexpected argument 'extra'; try 'velkoran --help'\n"},
        {"bench 0", "velkoran: bench depth is 1 to 60, not '0'; try 'velkoran --help'\n"},
        {"bench 7 8", "velkoran: unexpected argument '8'; try 'velkoran --help'\n"},
        {"perft", "velkoran: perft needs a depth; try 'velkoran --help'\n"},
        {"perft five",
         "velkoran: perft depth is a whole number from 1, not 'five'; try 'velkoran --help'\n"},
        {"perft 2 8/8/8/8/8/8/8/8 w", "velkoran: illegal position: white must have exactly one "
                                      "king\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        test::ScratchDir dir;
        const ProgramRun run = run_binary(dir, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(dir.listing(), "");
    }
}

TEST(CommandLineTest, PerftPrintsTheTotalOfAPosition) {
    struct Case {
        const char* arguments;
        const char* total;
    };
    const Case cases[] = {
        {"perft 1", "20\n"},
        {"perft 4", "197281\n"},
        // The FEN as one word or as its fields; move counters after the fourth field are read
        // past.
        {"perft 3 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -'", "97862\n"},
        {"perft 2 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "191\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        test::ScratchDir dir;
        const ProgramRun run = run_binary(dir, c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.total);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.listing(), "");
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(CommandLineTest, PerftFiveCountsToTheEnd) {
    test::ScratchDir dir;
    EXPECT_EQ(run_binary(dir, "perft 5").out, "4865609\n");
}

// The same positions and depth as build/bench, so the signature is the recorded one.
TEST(CommandLineTest, BenchPrintsTheRecordedSignature) {
    test::ScratchDir dir;
    const ProgramRun run = run_binary(dir, "bench");
    EXPECT_EQ(run.status, 0);
    std::string signature = file_text(VELKORAN_TEST_DATA "/bench_signature.txt");
    signature.erase(signature.find_last_not_of(" \n") + 1);
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nposition 23: [0-9]+\nbench nodes: " +
                                                      signature +
                                                      "  time: [0-9]+ ms  nps: [0-9]+\n$")))
        << run.out;
    EXPECT_EQ(dir.listing(), "");
}
#endif

}  // namespace
