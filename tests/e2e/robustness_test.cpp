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

}  // namespace
