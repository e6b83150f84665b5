// Tablebases as a user meets them through the real binary: the settings that turn them on,
// the mate a search finds in them, and the counters of the statistics block.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <sys/wait.h>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

// KQ v K, White mates in 8 moves (10001 - 2 x 8 = 9985 shown as 99.85).
constexpr char SCRIPT[] = "easy\npv 1\nsetboard 8/8/8/3k4/8/8/8/4K1Q1 w - -\nsd 4\ngo\nquit\n";

std::string search_with(const std::string& ini, const std::string& first = "") {
    test::ScratchDir dir;
    dir.write_file("velkoran.ini", ini);
    return test::after_startup(test::run_engine(dir.path(), first + SCRIPT));
}

const std::regex COUNTERS("\ntbhits   = {0,8}([0-9]+)   tbprobes    = {0,8}([0-9]+)\n");

TEST(TablebaseE2eTest, SearchCountsProbesOnlyWithTablesOn) {
    const std::string tables = std::string("TB_PATH ") + test::DEBIAN_TABLES + "\n";
    struct Case {
        const char* name;
        std::string ini;
        bool hits;
    };
    const Case cases[] = {
        {                 "tables on",                 "USE_TB 1\n" + tables,  true},
        {                "tables off",                 "USE_TB 0\n" + tables, false},
        {"no tables in the directory", "USE_TB 1\nTB_PATH /no/such/tables\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = search_with(c.ini);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, COUNTERS)) << out;
        if (c.hits) {
            EXPECT_GT(std::stoi(m[1].str()), 0);
            EXPECT_EQ(m[1].str(), m[2].str()) << "every KQ v K probe is a hit";
            // The table's mate in 8 is the last iteration's score.
            EXPECT_TRUE(std::regex_search(out, std::regex("\r  4 +[0-9]+ +99\\.85 "))) << out;
        } else {
            EXPECT_EQ(m[1].str(), "0");
            EXPECT_EQ(m[2].str(), "0");
        }
        EXPECT_NE(out.find("\nWHITE<1>: Q"), std::string::npos) << out;
    }
}

// The damaged tables of the report, made from Debian's: 150,000 bytes after the last block, and
// the last index word (bytes 56-59) moved to the new end of the file. libgaviotatb crashed
// reading the random block, and the zeros overran its buffer into the cache, where the sound
// KRK table then read as a mate in 1. Refused, they leave the searches to the others.
TEST(TablebaseE2eTest, LongBlocksAreReportedAndEverySearchEndsWithTheSoundTables) {
    struct Case {
        const char* table;
        bool random;
        const char* kqk_score;  // what the KQK search finds in the tables left
    };
    const Case cases[] = {
        {"kbk",  true, "mate 8"},
        {"kqk", false,    "cp "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        test::ScratchDir dir;
        std::filesystem::copy(test::DEBIAN_TABLES, dir.path() + "/tables");
        const std::string file = std::string("tables/") + c.table + ".gtb.cp4";
        std::string bytes      = dir.read_file(file);
        std::mt19937 random(29);
        for (int i = 0; i < 150000; ++i) {
            bytes += c.random ? static_cast<char>(random()) : '\0';
        }
        for (int i = 0; i < 4; ++i) {
            bytes[56 + i] = static_cast<char>(bytes.size() >> (8 * i));
        }
        dir.write_file(file, bytes);
        dir.write_file("velkoran.ini", "USE_TB 1\nTB_PATH tables\n");

        test::LiveEngine engine(dir.path());
        engine.send("uci\n");
        ASSERT_TRUE(engine.wait_for("uciok\n")) << engine.output();
        EXPECT_NE(engine.output().find("Can't find book.dat\nDamaged tablebase file " + file +
                                       ": not used\n\n"),
                  std::string::npos)
            << engine.output();
        const struct {
            const char* fen;
            const char* score;
        } searches[] = {
            {"8/8/8/4k3/8/8/8/2B1K3 w - - 0 1",      "cp 0"},
            {"8/8/8/3k4/8/8/8/4K1Q1 w - - 0 1", c.kqk_score},
            { "8/8/8/3k4/8/8/8/R3K3 w - - 0 1",   "mate 14"},
        };
        for (const auto& search : searches) {
            SCOPED_TRACE(search.fen);
            const size_t from = engine.output().size();
            engine.send(std::string("position fen ") + search.fen + "\ngo depth 5\n");
            // Under AddressSanitizer every probe of these tables takes about a second: a
            // search here takes some 25 s on an idle machine, and more on a loaded one.
            const int timeout_ms = test::ADDRESS_SANITIZER ? 180000 : 30000;
            ASSERT_TRUE(engine.wait_for("bestmove ", from, timeout_ms))
                << engine.output().substr(from);
            const std::string out = engine.output().substr(from);
            std::smatch last;
            ASSERT_TRUE(std::regex_search(out, last, std::regex("info depth 5 .* score ([^n]*)")))
                << out;
            EXPECT_EQ(last[1].str().substr(0, std::string(search.score).size()), search.score)
                << out;
        }
        engine.send("quit\n");
        int status = 0;
        ASSERT_TRUE(engine.wait_exit(30000, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// "egtpath gaviota" (what xboard sends before each game) switches the tables to a folder as
// TB_PATH does, and on or off by whether the folder holds any; a folder of another format is
// not the engine's to read.
TEST(TablebaseE2eTest, EgtpathSwitchesTheTablesOnAndOff) {
    const std::string tables = test::DEBIAN_TABLES;
    struct Case {
        const char* name;
        std::string ini;
        std::string command;
        std::string said;
        bool hits;
    };
    const Case cases[] = {
        {"tables found", "", "egtpath gaviota " + tables + "\n", "TB_PATH        :" + tables + "\n",
         true},
        {"no tables there", "USE_TB 1\nTB_PATH " + tables + "\n",
         "egtpath gaviota /no/such/tables\n",
         "TB_PATH        :/no/such/tables\n"
         "No tablebases found in /no/such/tables: tablebases off\n",
         false},
        {"another format", "USE_TB 1\nTB_PATH " + tables + "\n", "egtpath nalimov /no/such\n", "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = search_with(c.ini, c.command);
        EXPECT_EQ(out.substr(0, 10 + c.said.size() + 10), "WHITE<1>: " + c.said + "WHITE<1>: ");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, COUNTERS)) << out;
        EXPECT_EQ(std::stoi(m[1].str()) > 0, c.hits) << out;
    }
}

// Syzygy tables from the settings file or from xboard's "egtpath syzygy": the files found are
// counted, and in a drawn KPvK the defending king keeps to the moves that hold the draw (two of
// the five lose), with the tables' value shown and their hits counted.
TEST(TablebaseE2eTest, SyzygyTablesFromTheSettingsOrEgtpathHoldTheDraw) {
    const std::string tables = std::string(VELKORAN_TEST_DATA) + "/syzygy";
    const std::string found  = "Syzygy tablebases: 5 WDL and 5 DTZ files, up to 4 men\n";
    const std::string script = "easy\npv 1\nsetboard 4k3/8/8/8/8/8/4P3/4K3 b - -\nsd 4\ngo\nquit\n";
    struct Case {
        const char* name;
        std::string ini;
        std::string command;
        std::string said;
    };
    const Case cases[] = {
        {"settings file", "SYZYGY_PATH " + tables + "\n", "", ""},
        {      "egtpath", "", "egtpath syzygy " + tables + "\n", "WHITE<1>: " + found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", c.ini);
        const std::string all = test::run_engine(dir.path(), c.command + script);
        const std::string out = test::after_startup(all);
        EXPECT_EQ(all.find(found) != std::string::npos, true) << all;
        EXPECT_EQ(out.compare(0, c.said.size(), c.said), 0) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("\nBLACK<1>: K[def]7\n"))) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("\r  4 +[0-9]+ +0\\.00 "))) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, COUNTERS)) << out;
        EXPECT_GT(std::stoi(m[1].str()), 0) << out;
    }
    test::ScratchDir dir;
    EXPECT_EQ(test::after_startup(test::run_engine(dir.path(), "egtpath syzygy /no/such\nquit\n")),
              "WHITE<1>: Syzygy tablebases: none found in /no/such\nWHITE<1>: Share and enjoy!\n");
}

}  // namespace

namespace {

// The Windows build has no tablebase library: every way of asking for tables of either kind
// says so in the form of the mode in use, and searches go on without them. Run only against
// that build.
TEST(NoTablebaseLibraryTest, AskingForTablesSaysThereAreNone) {
    if (!test::engine_replaced()) {
        GTEST_SKIP() << "the Linux binary has its tablebase library";
    }
    const std::string tables = std::string("TB_PATH ") + test::DEBIAN_TABLES + "\n";
    const std::string none   = "This build has no tablebase library: tablebases off\n";
    struct Case {
        const char* name;
        std::string ini;
        std::string input;
        std::string expected;  // a part of the output after the start-up block
    };
    const Case cases[] = {
        {"settings file", "USE_TB 1\n" + tables, SCRIPT, "tbhits   =        0   tbprobes    =        0"},
        {"xboard egtpath", "", "xboard\negtpath gaviota tables\nquit\n", "\n" + none},
        {"uci path", "", "uci\nsetoption name GaviotaTbPath value tables\nquit\n",
         "uciok\ninfo string " + none + "info string tablebases off\n"},
        {"syzygy folder in the settings file", "SYZYGY_PATH tables\n", "quit\n",
         "\n" + none + "\nWHITE<1>: "},
        {"xboard egtpath syzygy", "", "xboard\negtpath syzygy tables\nquit\n", "\n" + none},
        {"uci syzygy path", "", "uci\nsetoption name SyzygyPath value tables\nquit\n",
         "uciok\ninfo string " + none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", c.ini);
        const std::string output = test::run_engine(dir.path(), c.input);
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        const size_t said = output.find(none);
        EXPECT_NE(said, std::string::npos) << output;
        EXPECT_EQ(said, output.rfind(none)) << "said once:\n" << output;
    }
}

}  // namespace
