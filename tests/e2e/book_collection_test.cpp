// Books from large game collections on the real binary: the positions that found no slot
// are said, files with any line ends read alike, and a large file shows its progress on
// standard error while standard output stays as it always was.
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string xboard_games() {
    const std::string data = std::string(VELKORAN_TEST_DATA) + "/pgn/";
    return file_text(data + "fairymax-phalanx.pgn") + file_text(data + "hoichess-fairymax.pgn");
}

constexpr int XBOARD_GAMES = 80;  // in the two files above

// Every "\n" of the text replaced by the given line end.
std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? end : std::string(1, c);
    }
    return out;
}

struct Outputs {
    std::string out;
    std::string err;
};

// The binary run on a script in dir with standard output and standard error kept apart.
Outputs run_apart(const test::ScratchDir& dir, const std::string& script) {
    dir.write_file("script.txt", script);
    const std::string command =
        "cd '" + dir.path() + "' && " + test::engine_command() + " < script.txt > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return {test::after_startup(dir.read_file("out.txt")), dir.read_file("err.txt")};
}

// Random games of ten half-moves from the start, as PGN and as opening lines, and how many
// distinct positions they reach (placement, side to move, castling rights, ep square).
struct RandomGames {
    std::string pgn;
    std::string lines;
    size_t positions = 0;
};

RandomGames random_games(int games) {
    RandomGames r;
    std::mt19937 random(17);
    std::set<std::string> seen;
    for (int game = 0; game < games; ++game) {
        test::GameTracker board;
        r.pgn +=
            "[White \"a\"]\n[Result \"" + std::string(game % 2 == 0 ? "1-0" : "1/2-1/2") + "\"]\n";
        for (int ply = 0; ply < 10; ++ply) {
            const std::vector<std::string> moves = board.legal_moves();
            if (moves.empty()) {
                break;
            }
            const std::string move = moves[random() % moves.size()];
            r.pgn += board.to_san(move) + " ";
            r.lines += move + " ";
            board.play(move);
            seen.insert(board.fen());
        }
        r.pgn += "\n\n";
        r.lines += "\n";
    }
    r.positions = seen.size();
    return r;
}

// With one slot per table, every distinct position but the first of each table finds its
// slot taken; the count is said after the build, and only when a position was left out.
TEST(BookLostPositionsTest, SaysHowManyDistinctPositionsFoundNoSlot) {
    const RandomGames games = random_games(40);
    ASSERT_GT(games.positions, 100u);
    const std::string lost = std::to_string(games.positions - 2) +
                             " positions not stored: their book slots were taken "
                             "(BOOK_CACHE is 0 MB)\n";
    struct Case {
        const char* command;
        const std::string& source;
        const char* ini;
        std::string output;
    };
    const Case cases[] = {
        { "book cpgn",   games.pgn, "BOOK_CACHE 1\n", "40 games added to book\n" + lost},
        {"book cline", games.lines, "BOOK_CACHE 1\n",                              lost},
        { "book cpgn",   games.pgn,               "",        "40 games added to book\n"},
        {"book cline", games.lines,               "",                                ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with " + c.ini);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", c.ini);
        dir.write_file("source.txt", c.source);
        const Outputs run = run_apart(dir, std::string(c.command) + " source.txt\nquit\n");
        EXPECT_EQ(run.out, "WHITE<1>: " + c.output + "WHITE<1>: Share and enjoy!\n");
        EXPECT_EQ(run.err, "");
    }
}

// Old Mac files end their lines in a lone carriage return, Windows files in CR LF: both build
// the very book that the same text with plain line ends builds, and say the same.
TEST(BookLineEndsTest, AnyLineEndsBuildTheSameBook) {
    const std::string lines = "e4 e5 Nf3 Nc6 Bb5\nd4 d5 c4 e6\ne4 c5 Nf3\n";
    for (const auto& [command, text] : {
             std::pair<const char*, std::string>{ "book cpgn", xboard_games()},
             std::pair<const char*, std::string>{"book cline",          lines}
    }) {
        std::string first_out;
        std::string first_book;
        for (const char* end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(command) + (end[0] == '\n' ? " LF"
                                                 : end[1]       ? " CRLF"
                                                                : " CR"));
            test::ScratchDir dir;
            dir.write_file("source.txt", with_line_ends(text, end));
            const Outputs run =
                run_apart(dir, std::string(command) + " source.txt\nbook save out.dat\nquit\n");
            const std::string book = dir.read_file("out.dat");
            if (first_out.empty()) {
                first_out  = run.out;
                first_book = book;
                EXPECT_GT(book.size(), 8u);
            }
            EXPECT_EQ(run.out, first_out);
            EXPECT_EQ(book, first_book);
        }
        if (std::string(command) == "book cpgn") {
            EXPECT_EQ(first_out,
                      "WHITE<1>: " + std::to_string(XBOARD_GAMES) +
                          " games added to book\nWHITE<1>: WHITE<1>: Share and enjoy!\n");
        }
    }
}

// A file of several megabytes shows how far the build is on standard error, one line at a
// time from a pipe; standard output holds exactly what a small file's build prints. A small
// file shows nothing.
TEST(BookProgressTest, ALargeFileShowsProgressOnStandardErrorOnly) {
    const std::string games = xboard_games();
    const int copies        = 30;  // some 5 MB
    struct Case {
        const char* command;
        std::string source;
        const char* counted;
        int count;  // games or lines read
        std::string out;
    };
    const Case cases[] = {
        { "book cpgn",                                    test::repeated(games, copies), "games", XBOARD_GAMES * copies,
         std::to_string(XBOARD_GAMES * copies) + " games added to book\n"},
        {"book cline", test::repeated("e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7\n", 140000), "lines",                140000,
         ""                                                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        test::ScratchDir dir;
        dir.write_file("large.txt", c.source);
        dir.write_file("small.txt", c.source.substr(0, c.source.size() / copies));
        const Outputs large = run_apart(dir, std::string(c.command) + " large.txt\nquit\n");
        EXPECT_EQ(large.out, "WHITE<1>: " + c.out + "WHITE<1>: Share and enjoy!\n");
        const std::regex line(std::string(c.command) + ": [0-9]+ " + c.counted +
                              " read, [0-9]+% of the file\n");
        std::istringstream err(large.err);
        std::string text;
        int shown = 0;
        while (std::getline(err, text)) {
            EXPECT_TRUE(std::regex_match(text + "\n", line)) << text;
            ++shown;
        }
        EXPECT_GE(shown, 2);
        const std::string last = std::string(c.command) + ": " + std::to_string(c.count) + " " +
                                 c.counted + " read, 100% of the file\n";
        EXPECT_TRUE(large.err.size() >= last.size() &&
                    large.err.compare(large.err.size() - last.size(), last.size(), last) == 0)
            << large.err;

        const Outputs small = run_apart(dir, std::string(c.command) + " small.txt\nquit\n");
        EXPECT_EQ(small.err, "");
    }
}

// At a terminal the progress is one line, rewritten with a carriage return and ended once the
// build is done, before the build's own message.
TEST(BookProgressTest, ATerminalSeesOneLineRewritten) {
    test::ScratchDir dir;
    dir.write_file("large.pgn", test::repeated(xboard_games(), 30));
    test::LiveEngine engine(dir.path(), true);
    engine.send("book cpgn large.pgn\n");
    ASSERT_TRUE(engine.wait_for("games added to book\n"));
    const std::string& out = engine.output();
    const std::string done = "\rbook cpgn: 2400 games read, 100% of the file\n2400 games added";
    EXPECT_NE(out.find(done), std::string::npos) << out;
    const std::string progress = out.substr(out.find("\rbook cpgn: "));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 2) << progress;
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

}  // namespace
