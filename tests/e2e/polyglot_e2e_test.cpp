// Polyglot books on the real binary: playing from one beside the own book, the "book" display,
// the UCI options, a book that cannot be used, and "book export" read back.
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/book_files.h"
#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

using test::book_file;
using test::book_session;

// A book written by `polyglot make-book` from the games of tests/data/pgn (see games.txt).
std::string games_book() {
    std::ifstream in(std::string(VELKORAN_TEST_DATA) + "/polyglot/games.bin", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

constexpr const char OWN_HEADER[] =
    "  move   played   +        -        =       score   learn   sortv\n";

// A thinking line in XBoard form (depth, score, time, nodes, pv): the engine searched.
bool searched(const std::string& out) {
    static const std::regex thinking_line(R"((^|\n)\s*\d+\s+-?\d+\s+\d+\s+\d+ )");
    return std::regex_search(out, thinking_line);
}

TEST(PolyglotPlayTest, OwnBookFirstThenPolyglotUnderTheBookSwitches) {
    struct Case {
        const char* name;
        std::vector<test::LineRecord> own;  // none: no book.dat at all
        const char* ini;
        const char* script;
        const char* expected;  // nullptr: the engine searched
    };
    const char* go  = "easy\npost\npv 1\nsd 2\ngo\nquit\n";
    const char* ini = "USE_BOOK 1\nPOLYGLOT_BOOK games.bin\nPOLYGLOT_BEST 1\n";
    // clang-format off
    const Case cases[] = {
        {"the Polyglot book alone keeps the book on", {}, ini, go, "move e2e4\n"},
        {"the own book first", {{"d2d4", 3, 0, 0, 100}}, ini, go, "move d2d4\n"},
        {"the Polyglot book where the own book has no move", {{"e2e4 e7e5", 3, 0, 0, 100}}, ini,
         go, "move e2e4\n"},
        {"the Polyglot book for Black", {}, ini, "easy\nforce\ne2e4\nsd 2\ngo\nquit\n",
         "move e7e5\n"},
        // Like BOOK_PATH, the option does not switch on a book that start-up found none of.
        {"named through the xboard options", {}, "USE_BOOK 1\n",
         "option POLYGLOT_BOOK=games.bin\noption POLYGLOT_BEST=1\noption USE_BOOK=1\n"
         "easy\npost\npv 1\nsd 2\ngo\nquit\n",
         "POLYGLOT_BOOK  :games.bin\nCan't find book.dat\nmove e2e4\n"},
        {"and set empty there: none", {}, ini, "option POLYGLOT_BOOK=\neasy\npost\npv 1\nsd 2\ngo\nquit\n",
         nullptr},
        {"USE_BOOK 0 switches it off too", {},
         "USE_BOOK 0\nPOLYGLOT_BOOK games.bin\nPOLYGLOT_BEST 1\n", go, nullptr},
        {"and so does book off", {}, ini, "book off\neasy\npost\npv 1\nsd 2\ngo\nquit\n", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("games.bin", games_book());
        if (!c.own.empty()) {
            dir.write_file("book.dat", book_file(c.own));
        }
        const std::string out = book_session(dir, c.script, c.ini);
        if (c.expected != nullptr) {
            EXPECT_EQ(out, std::string(c.expected) + "Share and enjoy!\n");
        } else {
            EXPECT_TRUE(searched(out)) << out;
        }
        EXPECT_EQ(dir.read_file("games.bin"), games_book());
    }
}

// Learning goes on in the own book; the Polyglot book is only read.
TEST(PolyglotPlayTest, LearningWritesOnlyTheOwnBook) {
    test::ScratchDir dir;
    dir.write_file("games.bin", games_book());
    book_session(dir, "new\nforce\ne2e4\ne7e5\ng1f3\nresult 1-0 {White wins}\nquit\n",
                 "USE_BOOK 1\nPOLYGLOT_BOOK games.bin\n");
    EXPECT_EQ(dir.read_file("games.bin"), games_book());
    EXPECT_TRUE(dir.exists("book.dat"));
    EXPECT_TRUE(
        test::find_record(dir.read_file("book.dat"), 0, test::position_after("e2e4").key).found);
}

TEST(PolyglotDisplayTest, ShowsThePolyglotMovesBesideTheOwnBook) {
    test::ScratchDir dir;
    dir.write_file("games.bin", games_book());
    dir.write_file("book.dat", book_file({
                                   {"e2e4", 3, 1, 2, 100}
    }));
    std::string out =
        book_session(dir, "book\nforce\ne2e4\ne7e5\nbook\nquit\n", "POLYGLOT_BOOK games.bin\n");
    // The own book's row ends in a random sort value.
    const std::string own_row = "    e4      6   50.00%   16.67%   33.33%   66.67%    1.00 ";
    const size_t row          = out.find(own_row);
    ASSERT_NE(row, std::string::npos) << out;
    out.erase(row, out.find('\n', row) + 1 - row);
    EXPECT_EQ(out, std::string(OWN_HEADER) +
                       "Polyglot book games.bin:\n"
                       "  move   weight    share\n"
                       "    e4       48   57.14%\n"
                       "    d4       25   29.76%\n"
                       "   Nf3        6    7.14%\n"
                       "    c4        5    5.95%\n" +
                       OWN_HEADER +
                       "Polyglot book games.bin:\n"
                       "  move   weight    share\n"
                       "   Nf3       14   70.00%\n"
                       "    f4        6   30.00%\n"
                       "Share and enjoy!\n");
}

// A file that is no Polyglot book is named with the reason, never played from or written,
// and the engine plays on.
TEST(PolyglotPlayTest, ABookOfTheWrongKindIsNotUsedAndNotWritten) {
    const std::string own = book_file({
        {"e2e4", 3, 1, 2, 100}
    });
    struct Case {
        const char* name;
        std::string contents;
        const char* message;
    };
    const Case cases[] = {
        {"the own book named as a Polyglot book",                   own,
         "Polyglot book wrong.bin not used: it is a book of the engine's own kind, for "
         "BOOK_PATH\n"                                                                                                       },
        { "a cut file", games_book().substr(0, 100),"Polyglot book wrong.bin not used: its size is not a whole number of 16-byte entries\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("wrong.bin", c.contents);
        dir.write_file("velkoran.ini", "USE_BOOK 1\nPOLYGLOT_BOOK wrong.bin\n");
        const std::string out = test::run_engine(
            dir.path(),
            "xboard\nnew\nforce\ne2e4\ne7e5\nresult 1-0 {White wins}\nsd 1\ngo\nquit\n");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("move "), std::string::npos) << out;
        EXPECT_EQ(dir.read_file("wrong.bin"), c.contents);
    }
    // The other way round: a Polyglot book named as the own book is refused, and learning
    // does not write over it.
    test::ScratchDir dir;
    dir.write_file("games.bin", games_book());
    dir.write_file("velkoran.ini", "USE_BOOK 1\nBOOK_PATH games.bin\n");
    const std::string out =
        test::run_engine(dir.path(), "xboard\nnew\nforce\ne2e4\nresult 1-0 {White wins}\nquit\n");
    EXPECT_NE(out.find("Book file games.bin is no book of this engine but has the size of a "
                       "Polyglot book: name it with POLYGLOT_BOOK\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(dir.read_file("games.bin"), games_book());
}

TEST(PolyglotUciTest, OptionsNameAndSwitchTheBook) {
    test::ScratchDir dir;
    dir.write_file("games.bin", games_book());
    dir.write_file("bad.bin", "not a book\n");
    const std::string out = test::after_startup(test::run_engine(
        dir.path(),
        "uci\nsetoption name OwnBook value true\nsetoption name PolyglotBook value games.bin\n"
        "setoption name PolyglotBest value true\nposition startpos\ngo depth 3\n"
        "position startpos moves e2e4\ngo depth 3\n"
        "setoption name PolyglotBook value bad.bin\nposition startpos\ngo depth 1\nquit\n"));
    const size_t refused  = out.find(
         "info string Polyglot book bad.bin not used: its size is not a whole number of 16-byte "
          "entries\ninfo string no Polyglot book opened from \"bad.bin\"\n");
    ASSERT_NE(refused, std::string::npos) << out;
    // Book moves come without a search; with the book refused the engine searches.
    EXPECT_GT(out.find("info depth"), refused) << out;
    EXPECT_NE(out.find("info depth"), std::string::npos) << out;
    const size_t first = out.find("bestmove e2e4\n");
    EXPECT_LT(first, out.find("bestmove e7e5\n", first)) << out;
    EXPECT_LT(out.find("bestmove e7e5\n"), refused) << out;
}

// The own book as a Polyglot book: every move of a position, castling as the format writes
// it, read back by the engine's own reader.
TEST(PolyglotExportTest, OwnBookReadsBackAsPolyglotBook) {
    test::ScratchDir dir;
    dir.write_file("lines.txt", "e4 e5 Nf3\ne4 c5 Nf3\nd4 d5 c4\ne4 e5 Nf3 Nc6 Bc4 Bc5 O-O\n");
    dir.write_file("velkoran.ini", "POLYGLOT_BOOK out.bin\n");
    const std::string made = test::after_startup(
        test::run_engine(dir.path(), "xboard\nbook cline lines.txt\nbook export out.bin\nquit\n"));
    EXPECT_EQ(made, "WHITE<1>: \n12 moves in 10 positions written to out.bin\nShare and enjoy!\n");
    ASSERT_EQ(dir.read_file("out.bin").size(), 12u * 16);
    const std::string shown =
        book_session(dir, "book\nforce\ne2e4\ne7e5\ng1f3\nb8c6\nf1c4\nf8c5\nbook\nquit\n",
                     "POLYGLOT_BOOK out.bin\n");
    EXPECT_EQ(shown, std::string(OWN_HEADER) +
                         "Polyglot book out.bin:\n"
                         "  move   weight    share\n"
                         "    e4        3   75.00%\n"
                         "    d4        1   25.00%\n" +
                         OWN_HEADER +
                         "Polyglot book out.bin:\n"
                         "  move   weight    share\n"
                         "   O-O        1  100.00%\n"
                         "Share and enjoy!\n");
}

}  // namespace
