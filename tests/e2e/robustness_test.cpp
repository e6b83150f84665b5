// Inputs a hostile or careless user finds: searches that must stay within their limits,
// positions the engine must refuse, commands that must listen while they run, and files that
// are not what they seem. The real binary in a scratch directory, its output compared exactly.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

using test::session;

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

}  // namespace
