// Hostile input: thousands of random command lines, positions, moves and bytes fed to the real
// binary. It must neither crash nor hang, and must end normally at the end of its input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <random>
#include <string>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

// Every command word (and the loop's own), the GUI's words the engine does not know, and
// near misses. "quit" is left out so that each script runs to its end; "perf" is left out
// because it is only slow, and "memory" because a large number makes a table of gigabytes.
constexpr const char* WORDS[] = {
    "go",     "protover", "force",    "edit",     "st",      "pv",     "sd",      "new",
    "undo",   "remove",   "post",     "nopost",   "result",  "analyze", "hard",   "easy",
    "hint",   "perft",    "moves",    "xboard",   "d",       "book",    "score",  "setboard",
    "fen",    "history",  "help",     "level",    "time",    "otim",    "white",  "black",
    "exit",   ".",        "?",        "accepted", "random",  "computer", "ping",  "Go",
    "gone",   "undo2",    "O-O",      "o-o-o",    "e8=Q",    "bb5",     "Nf3",    "exd5",
    "option", "egtpath",  "rating",   "name",
};

constexpr const char* ARGUMENTS[] = {
    "",   "0",  "1",   "-1",  "2",          "99999999999", "x",        "1:30",  "0:10",
    "0.1", "12", "-5", "40",  "2147483647", "-2147483648", "1e9",      "nan",   ":",
    "on", "off", "clearlearn", "save", "load", "merge", "cpgn", "cline", "edit", "book",
    "*",  "1-0", "0-1", "1/2-1/2", "fuzz.dat", "missing.dat", "sub/none.dat",
    "HASH_SIZE=2", "USE_BOOK=1", "BOOK_PATH=fuzz.dat", "TB_PATH=", "USE_TB=1", "gaviota",
};

constexpr const char PLACEMENT_CHARS[] = "KQRBNPkqrbnp12345678/09x- ";

class ScriptMaker {
public:
    explicit ScriptMaker(unsigned seed) : random(seed) {}

    std::string script(int lines) {
        // Depth-limited from the start, and every later depth stays small: a depth-limited
        // search reads no input, so a deep one would only be slow.
        std::string out = "sd 1\nnopost\n";
        for (int i = 0; i < lines; ++i) {
            out += line() + "\n";
        }
        return out;
    }

private:
    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    template <size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(static_cast<int>(N))];
    }

    std::string line() {
        switch (below(10)) {
        case 0: return setboard();
        case 1: return coordinate_move();
        case 2: return junk();
        case 3: return edit_lines();
        case 4: return std::string("sd ") + std::to_string(1 + below(2));
        case 5: return std::string("perft ") + std::to_string(below(4));
        default: return command();
        }
    }

    std::string command() {
        std::string text = pick(WORDS);
        if (text == "sd" || text == "perft") {
            return text + " 1";
        }
        for (int n = below(4); n > 0; --n) {
            text += std::string(" ") + pick(ARGUMENTS);
        }
        return text;
    }

    std::string setboard() {
        std::string placement;
        for (int n = below(80); n > 0; --n) {
            placement += PLACEMENT_CHARS[below(static_cast<int>(sizeof PLACEMENT_CHARS - 1))];
        }
        if (below(2) == 0) {
            // Mostly well formed: two kings somewhere and a few men.
            placement = "4k3/" + std::string(below(2) ? "pppppppp" : "8") + "/8/8/8/8/" +
                        std::string(below(2) ? "PPPPPPPP" : "8") + "/R3K2R";
        }
        const char* sides[] = {"w", "b", "W", "x", ""};
        const char* castles[] = {"KQkq", "-", "K", "qk", "KQkqKQkqKQ", ""};
        const char* eps[] = {"-", "e3", "e6", "a9", "z1", "h8", ""};
        return "setboard " + placement + " " + pick(sides) + " " + pick(castles) + " " +
               pick(eps) + (below(2) ? " 0 1" : "");
    }

    std::string coordinate_move() {
        std::string text;
        for (int i = 0; i < 4; ++i) {
            text += static_cast<char>(i % 2 == 0 ? 'a' + below(9) : '0' + below(10));
        }
        const char* suffixes[] = {"", "q", "n", "Q", "k", "=", "+", "#"};
        return text + pick(suffixes);
    }

    std::string junk() {
        std::string text;
        for (int n = below(2) ? below(20) : below(600); n > 0; --n) {
            char c = static_cast<char>(1 + below(255));
            text += c == '\n' ? ' ' : c;
        }
        return text;
    }

    std::string edit_lines() {
        std::string text = "edit";
        const char* edits[] = {"#", "c", "C", "Ke1", "ke8", "Pa2", "pa7", "xe4", "Qz9", "Ra",
                               "",  "Nb1", "Bb8", "Kd4"};
        for (int n = below(8); n > 0; --n) {
            text += std::string("\n") + pick(edits);
        }
        return below(4) == 0 ? text : text + "\n.";
    }

    std::mt19937 random;
};

TEST(FuzzTest, RandomScriptsNeverCrashOrHang) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::ScratchDir dir;
        std::string input = ScriptMaker(seed).script(3000);
        test::RunResult run = test::run_with_deadline(dir.path(), input, 60000);
        std::string tail = run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
        ASSERT_TRUE(run.finished) << "no end within the deadline; last output:\n" << tail;
        EXPECT_TRUE(WIFEXITED(run.status))
            << "ended by signal " << WTERMSIG(run.status) << "; last output:\n" << tail;
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos);
        EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos);
    }
}

// A line of 600 characters arrives as pieces of 255, each taken as a line of its own.
TEST(FuzzTest, LongLinesArriveInPieces) {
    test::ScratchDir dir;
    std::string long_line = "force" + std::string(250, ' ') + std::string(350, 'z');
    test::RunResult run = test::run_with_deadline(dir.path(), "xboard\n" + long_line + "\n", 30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(test::after_startup(run.output),
              "WHITE<1>: \nError (unknown command): " + std::string(255, 'z') +
                  "\nError (unknown command): " + std::string(95, 'z') + "\n");
}

}  // namespace
