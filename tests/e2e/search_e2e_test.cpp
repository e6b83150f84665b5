// The search as a user meets it through the real binary: the console and XBoard thinking
// output of a depth-limited search, its repeatability, and a live engine that stops a timed
// search, moves under "st", and answers "." and "exit" while analysing.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

using test::session;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(SearchOutputTest, ConsoleSearchShowsHeaderProgressVariationsAndStatistics) {
    const std::string out = session("easy\npv 1\nsd 4\ngo\n");
    // No time is shown for a depth-limited search, only the column heads.
    EXPECT_EQ(out.find("SearchTime="), std::string::npos) << out;
    const size_t header = out.find("depth     nodes   score    time  pv\n");
    ASSERT_NE(header, std::string::npos) << out;
    const std::string search = out.substr(header);

    const std::regex progress(
        "\r  ([1-4])   [ 0-9]{9}   [ 0-9]{2}/20  [ 0-9]{3}\\.[0-9]{2}  1\\. [A-Za-z0-9+#=-]+   ");
    const std::regex variation("\r  ([1-4])[ &]  [ 0-9]{9}  [ -][ 0-9]{2}\\.[0-9]{2}  "
                               "[ 0-9]{3}\\.[0-9]{2}  1\\. ([A-Za-z0-9+#=-]+)[!?]?"
                               "( [A-Za-z0-9+#=-]+| [0-9]+\\. [A-Za-z0-9+#=-]+)*\n");
    int progress_lines = 0;
    for (auto it = std::sregex_iterator(search.begin(), search.end(), progress);
         it != std::sregex_iterator(); ++it) {
        ++progress_lines;
    }
    EXPECT_GE(progress_lines, 4 * 20);  // every root move of every iteration

    bool seen_depth[5] = {};
    std::string last_first_move;
    for (auto it = std::sregex_iterator(search.begin(), search.end(), variation);
         it != std::sregex_iterator(); ++it) {
        seen_depth[std::stoi((*it)[1].str())] = true;
        last_first_move                       = (*it)[2].str();
    }
    for (int depth = 1; depth <= 4; ++depth) {
        EXPECT_TRUE(seen_depth[depth]) << "no variation at depth " << depth << "\n" << search;
    }

    const std::regex statistics("\nUsedTime = {0,8}[0-9]+\n"
                                "nodes    = {0,8}[0-9]+   <[0-9]+\\.[0-9]% quisnodes>\n"
                                "hashhits = {0,8}[0-9]+   pawnhashhits= {0,8}[0-9]+\n"
                                "tbhits   =        0   tbprobes    =        0\n"
                                "evalcuts = {0,8}[0-9]+   futilitycuts= {0,8}[0-9]+\n"
                                "SEEcuts  = {0,8}[0-9]+   deltacuts   = {0,8}[0-9]+\n"
                                "nulltried= {0,8}[0-9]+   <[0-9]+\\.[0-9]% effective>\n"
                                "checkext = {0,8}[0-9]+   threatext   = {0,8}[0-9]+\n"
                                "force1ext= {0,8}[0-9]+   force2ext   = {0,8}[0-9]+\n"
                                "recapext = {0,8}[0-9]+   pushext     = {0,8}[0-9]+\n"
                                "WHITE<1>: ([A-Za-z0-9+#=-]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(search, m, statistics)) << search;
    // The move played is the first move of the last new best variation.
    EXPECT_EQ(m[1].str(), last_first_move);
}

TEST(SearchOutputTest, XBoardSearchPrintsOneLinePerVariation) {
    // After 1. e4 the engine plays Black: its variations start with the ellipsis.
    const std::string out = session("xboard\npost\neasy\npv 1\nsd 4\ne2e4\n");
    const std::regex line_form("([1-4]) -?[0-9]+ [0-9]+ [0-9]+ 1\\. \\.\\.\\. [A-Za-z0-9+#=-]+"
                               "[!?]?( [0-9]+\\. [A-Za-z0-9+#=-]+| [A-Za-z0-9+#=-]+)*");
    int variations = 0;
    int last_depth = 0;
    bool moved     = false;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("move ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(line, std::regex("move [a-h][1-8][a-h][1-8][QRBN]?")))
                << line;
            moved = true;
            continue;
        }
        if (line.empty() || line == "WHITE<1>: " || moved) {
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        const int depth = std::stoi(m[1].str());
        EXPECT_GE(depth, last_depth);
        last_depth = depth;
        ++variations;
    }
    EXPECT_TRUE(moved) << out;
    EXPECT_EQ(last_depth, 4);
    EXPECT_GE(variations, 4);
}

TEST(SearchOutputTest, RecognisedDrawScoresZeroAtEveryDepth) {
    // A rook pawn with the bishop that does not control its corner, and the bare king close
    // to the corner: the position after every White move is a known draw. The first iteration
    // answers from quiescence, which does not ask the recognizers.
    const std::string out =
        session("xboard\npost\neasy\npv 1\nsd 6\nsetboard 8/2k5/8/8/P7/8/8/2B1K3 w - -\ngo\n");
    const std::regex line_form("([1-6]) (-?[0-9]+) [0-9]+ [0-9]+ 1\\. [A-Za-z0-9+#=-]+.*");
    int last_depth = 0;
    for (const std::string& line : lines_of(out)) {
        std::smatch m;
        if (std::regex_match(line, m, line_form)) {
            last_depth = std::stoi(m[1].str());
            if (last_depth >= 2) {
                EXPECT_EQ(m[2].str(), "0") << line;
            }
        }
    }
    EXPECT_EQ(last_depth, 6) << out;
    EXPECT_NE(out.find("\nmove "), std::string::npos) << out;
}

TEST(SearchOutputTest, DepthLimitedSearchRepeatsExactly) {
    // Two fresh processes print the same variations with the same node counts; only the
    // time field (the third) may differ.
    const std::string script = "xboard\npost\neasy\npv 1\nsd 5\ngo\n";
    auto without_times       = [](const std::string& text) {
        return std::regex_replace(
                  text, std::regex("^([0-9]+ -?[0-9]+) [0-9]+ ", std::regex_constants::multiline),
                  "$1 T ");
    };
    const std::string first  = without_times(session(script));
    const std::string second = without_times(session(script));
    EXPECT_NE(first.find("\nmove "), std::string::npos) << first;
    EXPECT_EQ(first, second);
}

TEST(LiveSearchTest, WaitingLineStopsATimedSearch) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    // A hundred seconds per move, but the line after "go" ("move now") is waiting when the
    // search starts.
    engine.send("xboard\neasy\nst 100\ngo\n?\n");
    EXPECT_TRUE(engine.wait_for("move ", 0, 30000)) << engine.output();
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

// A second per move: the move comes about then, not long before nor long after (the bounds
// are wide, for a loaded machine).
TEST(LiveSearchTest, FixedTimeSearchMovesByItself) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    engine.send("xboard\neasy\nst 1\nforce\ne2e4\ne7e5\n");
    const auto start = std::chrono::steady_clock::now();
    engine.send("go\n");
    EXPECT_TRUE(engine.wait_for("move ", 0, 30000)) << engine.output();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_GE(ms, 500);
    EXPECT_LE(ms, 1000 + 2000);
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

TEST(LiveSearchTest, AnalysisAnswersDotAndEndsOnExit) {
    test::ScratchDir dir;
    test::LiveEngine engine(dir.path());
    engine.send("xboard\npost\nanalyze\n");
    ASSERT_TRUE(engine.wait_for(" 1. ", 0, 30000)) << engine.output();
    const size_t before = engine.output().size();
    engine.send(".\n");
    ASSERT_TRUE(engine.wait_for("stat01: ", before, 30000)) << engine.output();
    const std::string tail = engine.output().substr(engine.output().find("stat01: ", before));
    EXPECT_TRUE(std::regex_search(
        tail, std::regex("^stat01: [0-9]+ [0-9]+ [0-9]+ [0-9]+ 20 [a-h][1-8][a-h][1-8]\n")))
        << tail;
    // After "exit" the loop reads again: "fen" is answered with the unchanged position.
    engine.send("exit\nfen\n");
    EXPECT_TRUE(
        engine.wait_for("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n", before, 30000))
        << engine.output();
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

}  // namespace
