// The opening book as a user meets it on the real binary: playing from it, the six-half-move
// window, the "book" display and learning from "result".
#include <cstring>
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
using test::find_record;
using test::FoundRecord;
using test::LineRecord;
using test::Position;
using test::position_after;

// "book" prints this line ahead of its rows, and on its own when no move qualifies. It is compared
// byte for byte, so the blanks between the column names count.
constexpr const char HEADER[] =
    "  move   played   +        -        =       score   learn   sortv\n";

// White's moves stand at the even indexes. The tests rely on fixed prefix lengths: five moves end
// with f1b5, eleven with f1e1 and thirteen with a4b3, all by White, so a changed or inserted move
// shifts what those tests ask of the book.
constexpr const char* RUY_LOPEZ[] = {
    "e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7", "f1e1", "b7b5",
    "a4b3", "d7d6", "c2c3", "e8g8", "h2h3", "c6a5", "b3c2", "c7c5", "d2d4", "d8c7", "b1d2", "c5d4"};

// The first n moves of the line above, blank-separated.
std::string ruy_lopez(int n, const char* separator = " ") {
    // n must lie between 0 and 24, as nothing here checks it against the array. The separator
    // stands between moves and not after the last: ruy_lopez(2, "\n") gives "e2e4\ne7e5", so
    // callers append the final newline themselves.
    std::string text;
    for (int i = 0; i < n; ++i) {
        // The std::string around the conditional is needed because two plain character pointers
        // cannot be added.
        text += std::string(i > 0 ? separator : "") + RUY_LOPEZ[i];
    }
    return text;
}

// A line of the search's thinking output in XBoard form: depth, score, time, nodes, pv.
const std::regex THINKING_LINE(R"(^\s*\d+\s+-?\d+\s+\d+\s+\d+ )");

// Tells a searched move from a book move by looking for at least one thinking line. Each line is
// tested by itself so that the pattern's ^ means the start of that line. The script must have sent
// "post", or a search leaves nothing to find.
bool searched(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, THINKING_LINE)) {
            return true;
        }
    }
    return false;
}

// Each row puts a one-record book in place and asks for White's first move. The numbers of a
// record are wins, losses, draws and learning, where 100 is neutral.
TEST(BookPlayTest, PlaysAWeightedBookMoveWithoutSearching) {
    struct Case {
        const char* name;
        std::vector<LineRecord> book;
        bool book_move;
    };
    // The first row is the playable record, and each later row has one reason for e2e4 to be
    // passed over: no win or draw, learning 0, no games counted, or a record that belongs to
    // Black's reply.
    const Case cases[] = {
        {        "3 wins, 1 loss, 2 draws: the only candidate",{{"e2e4", 3, 1, 2, 100}},true                                                                                         },
        {                         "losses alone weigh nothing", {{"e2e4", 0, 1, 0, 100}}, false},
        {             "a fully unlearned move is never chosen",   {{"e2e4", 3, 1, 2, 0}}, false},
        {             "three zero counts: a record not in use", {{"e2e4", 0, 0, 0, 100}}, false},
        {"a record for the other side's table is no candidate",
         {{"e2e4 e7e5", 3, 0, 0, 100}},
         false                                                                                 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("book.dat", book_file(c.book));
        // "post" and "pv 1" make a search visible, "sd 2" keeps it short, and "easy" turns
        // pondering off so that thinking lines can come from "go" alone.
        const std::string out = book_session(dir, "easy\npost\npv 1\nsd 2\ngo\nquit\n");
        if (c.book_move) {
            // Posting is on, so an exact match with no thinking line in it shows that the move
            // came without a search.
            EXPECT_EQ(out, "move e2e4\nShare and enjoy!\n");
        } else {
            // The move itself is not compared, because a search may well choose e2e4 too; the
            // thinking lines are what tells the two apart.
            EXPECT_TRUE(searched(out)) << out;
        }
    }
}

// Uses the record that is played at once in the test above, so a search here can come from nothing
// but the switched-off book or the analysis.
TEST(BookPlayTest, BookOffOrAnalysisSearches) {
    test::ScratchDir dir;
    dir.write_file("book.dat", book_file({
                                   {"e2e4", 3, 1, 2, 100}
    }));
    EXPECT_TRUE(searched(book_session(dir, "easy\npost\npv 1\nsd 2\nbook off\ngo\nquit\n")));
    EXPECT_TRUE(searched(book_session(dir, "post\npv 1\nsd 2\nanalyze\n")));
    // The book can be switched on by command when the settings leave it off.
    EXPECT_EQ(book_session(dir, "easy\npost\nsd 2\nbook on\ngo\nquit\n", "USE_BOOK 0\n"),
              "move e2e4\nShare and enjoy!\n");
}

// After a book move at game ply 4 the book is asked up to game ply 10, not at 12.
TEST(BookPlayTest, AsksTheBookForSixHalfMovesAfterItsLastMove) {
    // The fifth, eleventh and thirteenth half-moves are made at plies 4, 10 and 12, counted from
    // 0. The book knows a move for each, so a search at ply 12 is down to the window of 4 + 6 = 10
    // and not to a missing record.
    test::ScratchDir dir;
    dir.write_file("book.dat", book_file({
                                   { ruy_lopez(5), 1, 0, 0, 100},
                                   {ruy_lopez(11), 1, 0, 0, 100},
                                   {ruy_lopez(13), 1, 0, 0, 100}
    }));
    // Four moves are typed in force mode, "go" lets the engine play f1b5 from the book, and the
    // second "force" stops it again so that the moves after it can be typed for both sides.
    const std::string opening =
        "easy\npost\npv 1\nsd 1\nforce\n" + ruy_lopez(4, "\n") + "\ngo\nforce\n";
    // Five typed moves after f1b5 bring the game to ply 10, the last one at which the book is
    // still asked.
    EXPECT_EQ(book_session(dir, opening + "a7a6\nb5a4\ng8f6\ne1g1\nf8e7\ngo\nquit\n"),
              "move f1b5\nmove f1e1\nShare and enjoy!\n");

    // f1e1 is typed here and not played by the engine, so it does not restart the count from ply
    // 4, and "go" comes at ply 12.
    const std::string late =
        book_session(dir, opening + "a7a6\nb5a4\ng8f6\ne1g1\nf8e7\nf1e1\nb7b5\n"
                                    "go\nquit\n");
    // The reply "move f1b5\n" is ten characters long. This has to be an ASSERT: a shorter output
    // would make substr(10) below throw.
    ASSERT_EQ(late.substr(0, 10), "move f1b5\n");
    EXPECT_TRUE(searched(late.substr(10))) << late;
}

// The display works with the book turned off. g1f3 has no games and gets no row, c7c5 appears once
// e2e4 is on the board, and after d7d6 the header stands alone. e4 comes before d4 for its 6 games
// against 1, although d4 has the higher score and sort value.
TEST(BookDisplayTest, ShowsBookMovesSortedByGamesPlayed) {
    test::ScratchDir dir;
    dir.write_file("book.dat", book_file({
                                   {     "d2d4", 1, 0, 0, 150},
                                   {     "e2e4", 3, 1, 2, 100},
                                   {     "g1f3", 0, 0, 0, 100},
                                   {"e2e4 c7c5", 5, 0, 0, 100}
    }));
    // "force" keeps the engine from answering e2e4, which would change the position that the next
    // "book" shows. "book what" has to print the same table as "book", hence the {2} in the
    // pattern.
    const std::string out =
        book_session(dir, "book\nbook what\nforce\ne2e4\nbook\nd7d6\nbook\nquit\n", "USE_BOOK 0\n");
    // The sort value carries a random term: e4 is scored 66.67 x 1.2 plus 0 to 10, d4 100 x 0.8
    // plus 0 to 10, times its learning of 1.5.
    const std::regex table(
        "(  move   played   \\+        -        =       score   learn   sortv\n"
        "    e4      6   50.00%   16.67%   33.33%   66.67%    1.00 +([0-9.]+)\n"
        "    d4      1  100.00%    0.00%    0.00%  100.00%    1.50 +([0-9.]+)\n){2}"
        "  move   played   \\+        -        =       score   learn   sortv\n"
        "    c5      5  100.00%    0.00%    0.00%  100.00%    1.00 +([0-9.]+)\n"
        "  move   played   \\+        -        =       score   learn   sortv\n"
        "Share and enjoy!\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out, match, table)) << out;
    // Group 1 is the whole repeated table. A group inside a repetition keeps its last match, so
    // groups 2 and 3 hold the sort values printed by "book what".
    const double e4 = std::stod(match[2]);
    const double d4 = std::stod(match[3]);
    EXPECT_GE(e4, 80.0);
    EXPECT_LE(e4, 90.0);
    // The base of 100 x 0.8 = 80 grows to at most 90 with the random term, and the learning of
    // 1.50 turns that range into 120 to 135.
    EXPECT_GE(d4, 120.0);
    EXPECT_LE(d4, 135.0);
}

// One position is learned in two tables, 0 for White and 1 for Black, with the result seen from
// each side. There is no book file at first, so the first result has to create it.
TEST(BookLearningTest, ResultsMoveLearningUpAndDown) {
    test::ScratchDir dir;
    const Position e4 = position_after("e2e4");
    // Each session is a separate run of the engine, so the counts reach the next one through
    // book.dat. The remark in braces after the result must not disturb it.
    book_session(dir, "force\ne2e4\nresult 1-0 {White wins}\nquit\n", "");
    std::string file  = dir.read_file("book.dat");
    FoundRecord white = find_record(file, 0, e4.key);
    FoundRecord black = find_record(file, 1, e4.key);
    // A win raises learning by a tenth and a loss lowers it by a tenth: from the neutral 100,
    // White goes to 110 and Black to 90.
    EXPECT_TRUE(white.found && white.wins == 1 && white.losses == 0 && white.learn == 110);
    EXPECT_TRUE(black.found && black.wins == 0 && black.losses == 1 && black.learn == 90);
    // Eight bytes come before the records and each record takes 16, so one move stored for both
    // sides makes 40 bytes and no room for a stray record.
    EXPECT_EQ(file.size(), 8u + 2 * 16);

    // 110 after a loss is 99: a win and a loss end below neutral.
    book_session(dir, "force\ne2e4\nresult 0-1\nnew\nforce\ne2e4\nresult 1/2-1/2\nquit\n", "");
    file  = dir.read_file("book.dat");
    white = find_record(file, 0, e4.key);
    black = find_record(file, 1, e4.key);
    EXPECT_TRUE(white.found && white.wins == 1 && white.losses == 1 && white.draws == 1 &&
                white.learn == 99);
    // Black arrives at the same value from the other side: 90 after a win is 99. The draw adds to
    // the counts and leaves learning as it is.
    EXPECT_TRUE(black.found && black.wins == 1 && black.losses == 1 && black.draws == 1 &&
                black.learn == 99);
}

// A win takes learning up to its largest value and no further.
TEST(BookLearningTest, LearningStopsAtItsLargestValue) {
    test::ScratchDir dir;
    const Position e4 = position_after("e2e4");
    // The starts lie on both sides of the limit: 59577 x 1.1 is 65534.7, cut to 65534, while 59578
    // x 1.1 is 65535.8 and has to stop at 65535, the most that 16 bits hold. The last start is
    // already there.
    for (const uint16_t start : {uint16_t{59577}, uint16_t{59578}, uint16_t{65535}}) {
        SCOPED_TRACE(start);
        // Written anew in each round, because the round before has left its own learned record in
        // the file.
        dir.write_file("book.dat", book_file({{"e2e4", 3, 1, 2, start}}));
        book_session(dir, "force\ne2e4\nresult 1-0\nquit\n", "");
        const FoundRecord white = find_record(dir.read_file("book.dat"), 0, e4.key);
        EXPECT_EQ(white.learn, start == 59577 ? 65534 : 65535);
        // The win is still counted when learning can rise no further.
        EXPECT_EQ(white.wins, 4);
    }
}

TEST(BookLearningTest, LearnsTheFirstTenPositionsAndKeepsTheGame) {
    test::ScratchDir dir;
    const std::string game = ruy_lopez(24, "\n") + "\n";
    // "fen" before and after "result" must print the same position, and "history" must still list
    // all 24 half-moves: learning from the game may not shorten or change it.
    const std::string out =
        book_session(dir, "force\n" + game + "fen\nresult 1-0\nfen\nhistory\nquit\n", "");
    const std::string fen = "r1b2rk1/2q1bppp/p2p1n2/np2p3/3pP3/2P2N1P/PPBN1PP1/R1BQR1K1 w - -\n";
    EXPECT_EQ(out, fen + fen +
                       " white     black\n1.e2e4     e7e5\n2.g1f3     b8c6\n3.f1b5     a7a6\n"
                       "4.b5a4     g8f6\n5.e1g1     f8e7\n6.f1e1     b7b5\n7.a4b3     d7d6\n"
                       "8.c2c3     e8g8\n9.h2h3     c6a5\n10.b3c2     c7c5\n11.d2d4     d8c7\n"
                       "12.b1d2     c5d4\nShare and enjoy!\n");
    const std::string file = dir.read_file("book.dat");
    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        const Position p        = position_after(ruy_lopez(n));
        // Looks in the table of the side that made the nth move, since that side's record is the
        // one tested here.
        const FoundRecord mover = find_record(file, p.table, p.key);
        EXPECT_EQ(mover.found, n <= 10);
        if (mover.found) {
            // White won, so White's moves carry the win and Black's the loss: for n = 4, b8c6 was
            // made by Black, table 1, and has 0 wins and 1 loss.
            EXPECT_EQ(mover.wins, p.table == 0 ? 1 : 0);
            EXPECT_EQ(mover.losses, p.table == 0 ? 0 : 1);
        }
    }
}

// "black" twice hands Black two moves in a row; taking the game back and replaying it for
// learning must play each move for its own side, or White's pieces turn black.
TEST(BookLearningTest, KeepsAGameWhoseMoveWasHandedOver) {
    test::ScratchDir dir;
    const std::string out = book_session(
        dir,
        "xboard\nforce\nblack\nforce\ne7e5\nblack\nforce\nd7d5\nfen\nresult 1-0\nfen\n"
        "e2e4\nfen\nwhite\nresult 0-1\nfen\nquit\n",
        "");
    // The empty first line answers the second "xboard". The first two positions match, so learning
    // kept the game; the last shows "white" taking the move over after e2e4, which drops the e3
    // square meant for Black's capture.
    EXPECT_EQ(out, "\nrnbqkbnr/ppp2ppp/8/3pp3/8/8/PPPPPPPP/RNBQKBNR w KQkq d6\n"
                   "rnbqkbnr/ppp2ppp/8/3pp3/8/8/PPPPPPPP/RNBQKBNR w KQkq d6\n"
                   "rnbqkbnr/ppp2ppp/8/3pp3/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n"
                   "rnbqkbnr/ppp2ppp/8/3pp3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -\n"
                   "Share and enjoy!\n");
}

// Each row must leave two things untouched: the file, compared byte for byte, and the game, shown
// by the closing "fen".
TEST(BookLearningTest, LeavesTheFileAloneWhenThereIsNothingToLearn) {
    const std::string book = book_file({
        {"e2e4", 3, 1, 2, 100}
    });
    struct Case {
        const char* name;
        const char* input;
        const char* fen;
    };
    // The first row has a proper result, but its moves do not lead from the usual start position.
    // The other two start normally and end with a word that names no winner and no draw.
    const Case cases[] = {
        { "a game set up with setboard",
         "force\nsetboard rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -\ne7e5\n"
         "result 1-0\nfen\n","rnbqkbnr/pppp1ppp/8/4p3/3P4/8/PPP1PPPP/RNBQKBNR w KQkq e6\n"      },
        {"a game that was not finished",   "force\ne2e4\nresult *\nfen\n",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n"},
        {      "an unknown result word", "force\ne2e4\nresult 2-0\nfen\n",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("book.dat", book);
        // The position is the entire output, so "result" also has to pass over these games without
        // a message.
        EXPECT_EQ(book_session(dir, c.input), c.fen);
        EXPECT_EQ(dir.read_file("book.dat"), book);
    }
}

// A file in the book's place that is not a readable book is never written over by learning.
TEST(BookLearningTest, NeverWritesOverAFileThatIsNoBook) {
    const std::string not_a_book = "[Event \"my only copy\"]\n1. e4 e5 *\n";
    test::ScratchDir dir;
    dir.write_file("book.dat", not_a_book);
    // The message comes once and the game goes on: e2e4 is still on the board afterwards.
    EXPECT_EQ(book_session(dir, "force\ne2e4\nresult 1-0\nfen\n"),
              "Book file book.dat is damaged or truncated: learning not saved\n"
              "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n");
    EXPECT_EQ(dir.read_file("book.dat"), not_a_book);
}

// With the tables cut to one entry each, the book still plays, shows and learns.
TEST(BookLearningTest, OneEntryTablesStillWork) {
    test::ScratchDir dir;
    dir.write_file("book.dat", book_file({
                                   {"e2e4", 3, 1, 2, 100}
    }));
    const std::string out =
        book_session(dir, "easy\nbook\nsd 1\ngo\nresult 0-1\nquit\n", "USE_BOOK 1\nBOOK_CACHE 1\n");
    // Compares just the header, since the row below it ends in a sort value with a random part.
    EXPECT_EQ(out.substr(0, strlen(HEADER)), HEADER);
    EXPECT_NE(out.find("move e2e4\n"), std::string::npos) << out;
    const FoundRecord white = find_record(dir.read_file("book.dat"), 0, position_after("e2e4").key);
    // The lost game raises White's losses from 1 to 2 and lowers learning from 100 to 90, so the
    // record was found again and updated in place of a second one starting from zero.
    EXPECT_TRUE(white.found && white.losses == 2 && white.learn == 90);
}

}  // namespace
