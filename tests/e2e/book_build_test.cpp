// Building books on the real binary: "book cpgn" from PGN games (cleaning comments, variations,
// numbers and results), "book cline" from opening lines, and what they do with bad input.
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/book_files.h"
#include "tests/support/test_support.h"

namespace {

using test::find_record;
using test::FoundRecord;
using test::position_after;

// What the book built from a source must hold for the position after a line of coordinate
// moves (in the table of the side that made the line's last move).
struct Expected {
    // Coordinate moves from the start position, separated by spaces; castling is written as the
    // king's move, e1g1.
    std::string line;
    // Counted for the side that made the last move of the line, not for White: after a 1-0 game
    // "e2e4" expects 1/0/0 but "e2e4 e7e5" expects 0/1/0.
    uint16_t wins;
    uint16_t losses;
    uint16_t draws;
};

// One source text and what its build must print and store. A record is looked up with its exact
// counts, while an absent line only has to have no record at all.
struct BuildCase {
    const char* name;
    std::string source;
    std::string output;               // what the build command prints
    std::vector<Expected> records;    // each with learning 100
    std::vector<std::string> absent;  // lines whose positions are not in the book
    // Engine settings handed to book_session; a case that leaves them out runs with an empty text.
    const char* ini = "";
};

// Builds from the source with the command, shows the board and saves the book; checks the
// messages, that the engine stands at the start position, and the saved records.
void expect_build(const char* command, const BuildCase& c) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    dir.write_file("source.txt", c.source);
    // "d" comes after the build, so a build that left its last game on the board would print
    // another diagram. Saving to out.dat is what lets the records be read outside the engine.
    const std::string out = test::book_session(
        dir, std::string(command) + " source.txt\nd\nbook save out.dat\nquit\n", c.ini);
    // The whole output is compared, so an unexpected message fails the case too. That is how a
    // case proves that each word was understood, even where no record depends on it.
    EXPECT_EQ(out, c.output + test::START_DIAGRAM + "Share and enjoy!\n");
    const std::string file = dir.read_file("out.dat");
    for (const Expected& e : c.records) {
        // The side that moved last picks the table, so the line gives both halves of the lookup:
        // the table and the key.
        const test::Position p  = position_after(e.line);
        const FoundRecord found = find_record(file, p.table, p.key);
        EXPECT_TRUE(found.found && found.wins == e.wins && found.losses == e.losses &&
                    found.draws == e.draws && found.learn == 100)
            << e.line << ": " << found.found << " " << found.wins << "/" << found.losses << "/"
            << found.draws << " learn " << found.learn;
    }
    for (const std::string& line : c.absent) {
        const test::Position p = position_after(line);
        EXPECT_FALSE(find_record(file, p.table, p.key).found) << line;
    }
}

// A PGN header closed by the blank line that parts it from the moves. With nullptr the Result tag
// is left out altogether, which is not the same case as a tag holding "*".
std::string tags(const char* result) {
    std::string text = "[Event \"test\"]\n[White \"A\"]\n[Black \"B\"]\n";
    if (result != nullptr) {
        text += std::string("[Result \"") + result + "\"]\n";
    }
    return text + "\n";
}

// Knight moves out and back: any number of legal half-moves, with move numbers.
std::string knight_shuffle(int moves) {
    // The argument counts full moves, so each pass adds two half-moves: an even i brings both
    // knights out, an odd i takes them home. knight_shuffle(2) gives "1. Nf3 Nf6 2. Ng1 Ng8 ",
    // which is back at the start position.
    std::string text;
    for (int i = 0; i < moves; ++i) {
        text += std::to_string(i + 1) + (i % 2 == 0 ? ". Nf3 Nf6 " : ". Ng1 Ng8 ");
    }
    return text;
}

// Twelve half-moves, two more than are recorded. The text ends in 1-0, but the case below puts a
// 1/2-1/2 tag above it and expects draws: the tag decides, not the result after the moves.
constexpr const char RUY_LOPEZ_PGN[] =
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 1-0\n";
// The first ten half-moves of the game above in coordinates. Adding f1e1 gives the eleventh, the
// first that must be missing from the book.
constexpr const char RUY_LOPEZ_10[] = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7";

// The number of games and the records are separate things. A tagged game without a usable result
// still counts as added though it stores nothing, while moves without any tags are counted as 0
// games.
TEST(BookPgnTest, RecordsTheFirstTenHalfMovesByResult) {
    // In the first case both games pass through e2e4, one won and one lost by White, hence 1/1/0;
    // c7c5 was played only in the 0-1 game, so it is one win for Black. In the last case "*" is no
    // known result word, so it is reported like an unreadable move, and the line is shown with
    // "1." already blanked.
    const BuildCase cases[] = {
        {                             "two games, 1-0 and 0-1, both 1.e4",
         tags("1-0") + "1. e4 e5 2. Nf3 Nc6 1-0\n\n" + tags("0-1") + "1. e4 c5 0-1\n",
         "2 games added to book\n",{{"e2e4", 1, 1, 0},
{"e2e4 e7e5", 0, 1, 0},
{"e2e4 e7e5 g1f3", 1, 0, 0},
{"e2e4 c7c5", 1, 0, 0}},
         {}                                   },
        {      "moves after the tenth half-move are played, not recorded",
         tags("1/2-1/2") + RUY_LOPEZ_PGN,
         "1 games added to book\n", {{"e2e4 e7e5 g1f3 b8c6", 0, 0, 1}, {RUY_LOPEZ_10, 0, 0, 1}},
         {std::string(RUY_LOPEZ_10) + " f1e1"}},
        {"a game without a Result tag has no result, not the last game's",
         tags("1-0") + "1. e4 1-0\n\n" + tags(nullptr) + "1. d4 d5\n",
         "2 games added to book\n",                                         {{"e2e4", 1, 0, 0}},
         {"d2d4", "d2d4 d7d5"}                },
        {             "a file without tags is one game of unknown result",
         "1. e4 e5 2. Nf3\n", "0 games added to book\n",
         {},
         {"e2e4", "e2e4 e7e5"}                },
        {      "a result tag other than the three results counts nothing",
         tags("*") + "1. e4 *\n",
         "\nGAME 1:Line    e4 *\n move=*\n1 games added to book\n",                                                          {},
         {"e2e4"}                             },
    };
    for (const BuildCase& c : cases) {
        expect_build("book cpgn", c);
    }
}

// Text inside a comment must not be interpreted: the "(" in the three-line comment opens no
// variation, or the e5 after the comment would be lost. The last case records just its first ten
// half-moves, up to f6d5; the check mark, O-O and "8..." behind them are tested by the absence of
// any error message.
TEST(BookPgnTest, RemovesCommentsVariationsAndNumbers) {
    const BuildCase cases[] = {
        {"a brace comment over three lines, a nested variation on one line",
         tags("0-1") +
         "1. e4 {a comment\nover 2. d4 (three\nlines} e5 (1... c5 2. Nf3 (2. c3 d5) d6)"
         " 2. Nf3 0-1\n","1 games added to book\n",
         {{"e2e4", 0, 1, 0}, {"e2e4 e7e5", 1, 0, 0}, {"e2e4 e7e5 g1f3", 0, 1, 0}},
         {"e2e4 c7c5", "e2e4 e7e5 d2d4"}},
        {             "a move right after a comment keeps its first letter",
         tags("1-0") + "1. e4 {+0.79/9 0.3}e5 2.Nf3 {White resigns}Nc6 1-0\n",
         "1 games added to book\n", {{"e2e4 e7e5", 0, 1, 0}, {"e2e4 e7e5 g1f3 b8c6", 0, 1, 0}},
         {}                             },
        {     "a stray closer after a comment is blanked and opens nothing",
         tags("1-0") + "1. e4 {x}} e5 {y} 2. Nf3 1-0\n",
         "1 games added to book\n",                              {{"e2e4 e7e5 g1f3", 1, 0, 0}},
         {}                             },
        {                    "black-move numbers, check marks and castling",
         tags("1-0") + "1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. Ng5 d5 5. exd5 Nxd5 6. Nxf7 Kxf7 "
         "7. Qf3+ Ke6 8. O-O 8... Be7 1-0\n", "1 games added to book\n",
         {{"e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 f3g5 d7d5 e4d5 f6d5", 0, 1, 0}},
         {}                             },
    };
    for (const BuildCase& c : cases) {
        expect_build("book cpgn", c);
    }
}

// The text of a knight shuffle as the cleaning leaves it: move numbers and dots blanked.
std::string numbers_blanked(std::string text) {
    // A digit is part of a move when it follows a character that is neither a space nor a digit.
    // In "12. Nf3" the 1, the 2 and the dot become spaces, while the 3 follows an f and stays. The
    // length never changes, so the spacing matches the line the engine reports.
    for (size_t i = 0; i < text.size(); ++i) {
        const bool in_move =
            i > 0 && text[i - 1] != ' ' && !isdigit(static_cast<unsigned char>(text[i - 1]));
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold.
        if ((isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.') && !in_move) {
            text[i] = ' ';
        }
    }
    return text;
}

// Some PGN writers put a whole game on one line: every word counts, however long the line,
// and a word too long for a move is reported whole, never cut into one.
TEST(BookPgnTest, ReadsLongLinesWhole) {
    const std::string game = knight_shuffle(45);  // 90 half-moves on 560 characters
    // N, then 300 times f, then 3: dropping enough of the middle would leave the legal move Nf3.
    // The case expects the word to be reported in full and the game to end there, so the e5 behind
    // it is not recorded.
    std::string long_word(302, 'f');
    long_word.front()       = 'N';
    long_word.back()        = '3';
    // Only ten half-moves count, and the shuffle repeats itself every four. Nf3 is half-move 1, 5
    // and 9 and Nf6 is 2, 6 and 10, so each has three results; Ng1 is 3 and 7 and has two. The
    // unreadable Zz9 at the very end is reported only if the line was read to its last word.
    const BuildCase cases[] = {
        {"a game of 90 half-moves on one line",
         tags("1-0") + game + "Zz9\n",
         "\nGAME 1:Line " + numbers_blanked(game) + "Zz9\n move=Zz9\n1 games added to book\n",
         {{"g1f3", 3, 0, 0}, {"g1f3 g8f6", 0, 3, 0}, {"g1f3 g8f6 f3g1", 2, 0, 0}},
         {}           },
        {           "a word of 302 characters",
         tags("1-0") + "1. e4 " + long_word + " e5\n",
         "\nGAME 1:Line    e4 " + long_word + " e5\n move=" + long_word +
         "\n1 games added to book\n", {{"e2e4", 1, 0, 0}},
         {"e2e4 e7e5"}},
    };
    for (const BuildCase& c : cases) {
        expect_build("book cpgn", c);
    }
}

// With one entry per table every position shares the one slot: the first record stays, no
// later position is credited with its games, and the four positions left out are said.
TEST(BookPgnTest, ASharedSlotKeepsItsOwnPosition) {
    // There are two tables, one for each side, so two positions fit: e2e4 and the reply e7e5. Nf3
    // and Nc6 of the first game and d4 and d5 of the second find the slots taken, which makes the
    // 4 in the message.
    BuildCase c = {
        "one-entry tables",
        tags("1-0") + "1. e4 e5 2. Nf3 Nc6 1-0\n\n" + tags("1-0") + "1. d4 d5 1-0\n",
        "2 games added to book\n"
        "4 positions not stored: their book slots were taken (BOOK_CACHE is 0 MB)\n",
        {{"e2e4", 1, 0, 0}, {"e2e4 e7e5", 0, 1, 0}},
        { "e2e4 e7e5 g1f3",                 "d2d4",      "d2d4 d7d5"}
    };
    // A setting this small appears as 0 MB in the message expected above.
    c.ini = "BOOK_CACHE 1\n";
    expect_build("book cpgn", c);
}

// The expected numbers are counted here from the PGN text, so other games can be put into the data
// files without changing the test, as long as they keep the layout the loop below relies on.
TEST(BookPgnTest, BuildsFromRealXboardGames) {
    std::string pgn;
    for (const char* name : {"fairymax-phalanx.pgn", "hoichess-fairymax.pgn"}) {
        std::ifstream in(std::string(VELKORAN_TEST_DATA) + "/pgn/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        pgn += text.str();
    }
    // Count the games, and the results of those opening 1.e4, from the text itself.
    int games      = 0;
    uint16_t e4[3] = {};  // wins, losses, draws for White
    std::istringstream lines(pgn);
    std::string line;
    std::string result;
    // Relies on the Result tag standing before the moves of its game, and on the first move
    // starting a line as "1. e4 ". The last tag seen is then the result of the game being counted.
    while (std::getline(lines, line)) {
        if (line.rfind("[White ", 0) == 0) {
            ++games;
        } else if (line.rfind("[Result ", 0) == 0) {
            result = line;
        } else if (line.rfind("1. e4 ", 0) == 0) {
            // Whatever is neither 1-0 nor 0-1 is taken for a draw. An unfinished "*" game opening
            // 1. e4 would be counted here but not by the build, so the data must hold none.
            const int index = result.find("\"1-0\"") != std::string::npos   ? 0
                              : result.find("\"0-1\"") != std::string::npos ? 1
                                                                            : 2;
            ++e4[index];
        }
    }
    // If neither file could be opened, pgn would be empty and there would be nothing to compare;
    // these two checks stop the test instead.
    ASSERT_GT(games, 0);
    ASSERT_GT(e4[0] + e4[1] + e4[2], 0);
    BuildCase c = {"the xboard-written games of tests/data/pgn",
                   pgn,
                   std::to_string(games) + " games added to book\n",
                   {{"e2e4", e4[0], e4[1], e4[2]}},
                   {}};
    expect_build("book cpgn", c);
}

TEST(BookPgnTest, SurvivesBytesThatAreNoText) {
    // A fixed seed, and the standard fixes the generator's sequence, so a failure comes back with
    // the same bytes on each run.
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += static_cast<char>(random() % 256);
    }
    // The length of 20 keeps the two zero bytes inside the string, where a plain literal would end
    // at the first. The other sources are random bytes, comments and variations that are opened
    // before random bytes, a run of tag openers, and one word of 70000 letters without a line end.
    for (const std::string& source :
         {bytes, std::string("[White \"\0\"]\n1. e4\0e5", 20), std::string("{{{((((") + bytes,
          std::string(5000, '['), std::string(70000, 'e')}) {
        test::ScratchDir dir;
        dir.write_file("source.txt", source);
        for (const char* command : {"book cpgn", "book cline"}) {
            const std::string out =
                test::book_session(dir, std::string(command) + " source.txt\nfen\nquit\n");
            // What the build prints for such input is left open. It is enough that the engine
            // still answers "fen" with the start position and then leaves normally.
            EXPECT_NE(out.find("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
                               "Share and enjoy!\n"),
                      std::string::npos)
                << command;
        }
    }
}

// The book holds one record and the game stands after e2e4 before the commands run, so a command
// that cleared either before opening its source would show up.
TEST(BookSourceTest, AMissingSourceLeavesBookAndGameAlone) {
    test::ScratchDir dir;
    dir.write_file("book.dat", test::book_file({
                                   {"e2e4", 3, 1, 2, 100}
    }));
    // A folder is a case of its own: on Linux fopen can open a directory for reading, and only the
    // read itself fails.
    ASSERT_EQ(system(("mkdir " + dir.path() + "/folder").c_str()), 0);
    const std::string out = test::book_session(
        dir, "force\ne2e4\nbook cpgn none.pgn\nbook cline folder\nbook cpgn folder\nfen\n"
             "book save same.dat\nquit\n");
    EXPECT_EQ(out, "Can't find book source\nCan't find book source\nCan't find book source\n"
                   "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n"
                   "Share and enjoy!\n");
    // Byte for byte the same, so the three failed builds neither added, dropped nor changed a
    // record.
    EXPECT_EQ(dir.read_file("same.dat"), dir.read_file("book.dat"));
}

// The board as display_board prints it after a line of moves.
std::string diagram_after(const std::string& line) {
    // A board inside the test process, apart from the engine under test. The words must be legal
    // coordinate moves, since they are played without a check; an empty line gives the start
    // position.
    auto board = test::board_engine();
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        board->play_move(board->read_user_move(word.c_str()));
    }
    // Capturing starts after the moves, so the text holds nothing but the diagram.
    test::StdoutCapture capture;
    board->display_board(stdout);
    return capture.text();
}

TEST(BookLinesTest, RecordsEveryPositionOfEveryLineAsADraw) {
    // About 1200 characters but only three words, parted by spaces and a tab: the width of a line
    // must not matter, just its words.
    const std::string wide =
        "d4" + std::string(600, ' ') + "Nf6\t" + std::string(600, ' ') + "c4\n";
    // Both sides move a knight out and back, so all 51 words are legal and the number of words is
    // the only reason to refuse the line. Refusing prints nothing, and not even the first move,
    // b1c3, may be stored.
    std::string too_many;
    for (int i = 0; i < 51; ++i) {
        too_many += i % 4 == 0 ? "Nc3 " : i % 4 == 1 ? "Nc6 " : i % 4 == 2 ? "Nb1 " : "Nb8 ";
    }
    // A bad word ends its own line only: the moves before it stay recorded and the next line is
    // read as usual. The report starts with four characters for the word: a1a1 for Nf9, c3e2 for
    // both c3e2 and Nce2, a7a8 for the promotion without a piece. In the pinned knight case both
    // lines stop after the same six half-moves, so that position has two draws and there are two
    // reports.
    const BuildCase cases[] = {
        {                                          "lines share their first positions",
         "e4 e5 Nf3 Nc6 Bb5\ne4 e5 Bc4\n",                                "",
         {{"e2e4", 0, 0, 2},
         {"e2e4 e7e5", 0, 0, 2},
         {"e2e4 e7e5 g1f3 b8c6 f1b5", 0, 0, 1},
         {"e2e4 e7e5 f1c4", 0, 0, 1}},
         {}                                                                                                                                                                                                                                },
        {                                         "two words are too few, 51 too many",
         "e4 e5\n" + too_many + "\nd4 d5 c4\n",
         "",                                    {{"d2d4", 0, 0, 1}},
         {"e2e4", "b1c3"}                                                                                                                                                                                                                  },
        {                                    "a line of 1200 characters is read whole", wide,                                                                          "",                          {{"d2d4 g8f6 c2c4", 0, 0, 1}},       {}},
        {"a misspelt third move: the first two stay, the board and the line are shown",
         "d4 d5 Nf9 Nc6\ne4 e5 Nf3\n", "a1a1" + diagram_after("d2d4 d7d5") + "\nwrong book line:d4 d5 Nf9 Nc6\n\n",
         {{"d2d4", 0, 0, 1}, {"d2d4 d7d5", 0, 0, 1}, {"e2e4 e7e5 g1f3", 0, 0, 1}},
         {}                                                                                                                                                                                                                                },
        {                        "Bb4 pins the c3 knight: Ne2 is the g1 knight's move",
         "e4 e5 Nc3 Bb4 d3 Nf6 Ne2\n",                                                                          "",
         {{"e2e4 e7e5 b1c3 f8b4 d2d3 g8f6 g1e2", 0, 0, 1}},
         {}                                                                                                                                                                                                                                },
        {        "a word naming the pinned knight is not read as the other one's move",
         "e4 e5 Nc3 Bb4 d3 Nf6 c3e2\ne4 e5 Nc3 Bb4 d3 Nf6 Nce2\n",               "c3e2" + diagram_after("e2e4 e7e5 b1c3 f8b4 d2d3 g8f6") +
               "\nwrong book line:e4 e5 Nc3 Bb4 d3 Nf6 c3e2\n\n" + "c3e2" +
               diagram_after("e2e4 e7e5 b1c3 f8b4 d2d3 g8f6") +
               "\nwrong book line:e4 e5 Nc3 Bb4 d3 Nf6 Nce2\n\n",           {{"e2e4 e7e5 b1c3 f8b4 d2d3 g8f6", 0, 0, 2}},
         {"e2e4 e7e5 b1c3 f8b4 d2d3 g8f6 g1e2"}                                                                                                                                                                                            },
        {                              "a pawn reaching the last rank needs its piece",
         "a4 b5 axb5 a6 bxa6 Nc6 a7 Rb8 a7a8\n",      "a7a8" + diagram_after("a2a4 b7b5 a4b5 a7a6 b5a6 b8c6 a6a7 a8b8") +
      "\nwrong book line:a4 b5 axb5 a6 bxa6 Nc6 a7 Rb8 a7a8\n\n", {{"a2a4 b7b5 a4b5 a7a6 b5a6 b8c6 a6a7 a8b8", 0, 0, 1}},
         {}                                                                                                                                                                                                                                },
    };
    for (const BuildCase& c : cases) {
        expect_build("book cline", c);
    }
}

// The converter of tools/ turns an ECO file into opening lines that "book cline" reads
// without a single bad move.
TEST(EcoLinesTest, ConvertedOpeningsBuildABook) {
    const std::string data = VELKORAN_TEST_DATA;
    const std::string command =
        "sh " + data + "/../../tools/eco_to_lines.sh " + data + "/sample.eco";
    // The pipe carries standard output only; error messages of the script do not get into lines.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string lines;
    char buffer[256];
    // A line longer than the buffer arrives in pieces, which are simply joined again.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        lines += buffer;
    }
    // The exit status of the script: output that looks right does not pass if the script failed.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(lines, "f3\n"
                     "f4 e5 fxe5 d6 exd6 Bxd6 Nf3 g5\n"
                     "Nf3 d5 g3 c5 Bg2 Nc6 O-O g6\n"
                     "e4 e5 Nf3 Nc6 Bb5 a6\n");
    // The empty expected output proves that no converted move was refused. The line "f3" has a
    // single word, too few for a book line, so it is skipped without a message and f2f3 must be
    // absent.
    expect_build("book cline", {
                                   "the sample's openings",
                                   lines,
                                   "",
                                   {{"g1f3 d7d5 g2g3 c7c5 f1g2 b8c6 e1g1 g7g6", 0, 0, 1},
                                     {"e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", 0, 0, 1}},
                                   {                                              "f2f3" }
    });
}

}  // namespace
