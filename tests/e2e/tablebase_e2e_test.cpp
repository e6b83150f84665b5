// Tablebases as a user meets them through the real binary: the settings that turn them on,
// the mate a search finds in them, and the counters of the statistics block.
#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "tests/support/test_support.h"

namespace {

// KQ v K, White mates in 8 moves (10001 - 2 x 8 = 9985 shown as 99.85).
constexpr char SCRIPT[] = "easy\npv 1\nsetboard 8/8/8/3k4/8/8/8/4K1Q1 w - -\nsd 4\ngo\nquit\n";

std::string search_with(const std::string& ini) {
    test::ScratchDir dir;
    dir.write_file("velkoran.ini", ini);
    return test::after_startup(test::run_engine(dir.path(), SCRIPT));
}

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
    const std::regex counters("\ntbhits   = {0,8}([0-9]+)   tbprobes    = {0,8}([0-9]+)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = search_with(c.ini);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, counters)) << out;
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

}  // namespace
