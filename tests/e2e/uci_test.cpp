// The UCI front end as a UCI GUI drives it: the handshake, options, positions with moves,
// searches under every kind of limit, and exactly one "bestmove" for every "go".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/book_files.h"
#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char HANDSHAKE[] =
    "WHITE<1>: \n"
    "id name Velkoran 1.04a QX\n"
    "id author the Velkoran developers\n"
    "option name Hash type spin default 8 min 1 max 4095\n"
    "option name Threads type spin default 1 min 1 max 64\n"
    "option name Ponder type check default false\n"
    "option name OwnBook type check default false\n"
    "option name BookFile type string default book.dat\n"
    "option name PolyglotBook type string default <empty>\n"
    "option name PolyglotBest type check default false\n"
    "option name GaviotaTbPath type string default <empty>\n"
    "option name GaviotaTbCache type spin default 2 min 1 max 1024\n"
    "option name SyzygyPath type string default <empty>\n"
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
    "option name Syzygy50MoveRule type check default true\n"
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
    "option name Move Overhead type spin default 30 min 0 max 5000\n"
    "option name MultiPV type spin default 1 min 1 max 64\n"
    "option name UCI_LimitStrength type check default false\n"
    "option name UCI_Elo type spin default 1900 min 1350 max 1900\n"
    "option name UCI_Chess960 type check default false\n"
    "uciok\n";

// What the engine printed after its handshake, for a whole script piped in.
std::string uci_session(const std::string& input) {
    std::string out = test::session("uci\n" + input);
    EXPECT_EQ(out.compare(0, sizeof HANDSHAKE - 1, HANDSHAKE), 0) << out;
    return out.substr(std::min(out.size(), sizeof HANDSHAKE - 1));
}

// Every "bestmove" line of a transcript, in order.
std::vector<std::string> best_moves(const std::string& out) {
    std::vector<std::string> moves;
    for (size_t at = 0, end = 0; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        if (out.compare(at, 9, "bestmove ") == 0) {
            moves.push_back(out.substr(at + 9, end - at - 9));
        }
    }
    return moves;
}

// A transcript without its thinking lines: what the engine answered.
std::string answers(const std::string& out) {
    std::string kept;
    for (size_t at = 0, end = 0; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        if (out.compare(at, 11, "info depth ") != 0 && out.compare(at, 14, "info currmove ") != 0) {
            kept += out.substr(at, end - at + 1);
        }
    }
    return kept;
}

// One "info depth" line, taken apart.
struct InfoLine {
    int depth = 0;
    int seldepth = 0;
    int multipv = 0;
    bool mate = false;  // score mate N rather than score cp N
    int score = 0;
    std::string bound;  // "", "lowerbound" or "upperbound"
    unsigned long long nodes = 0;
    int hashfull = 0;
    int time = 0;
    std::vector<std::string> pv;
};

// Every "info depth" line of a transcript, in order; a line not in the full form fails the test.
std::vector<InfoLine> info_lines(const std::string& out) {
    static const std::regex form("info depth ([0-9]+) seldepth ([0-9]+) multipv ([0-9]+) score "
                                 "(cp|mate) (-?[0-9]+)( lowerbound| upperbound)? nodes ([0-9]+) "
                                 "nps [0-9]+ hashfull ([0-9]+)(?: tbhits [0-9]+)? time ([0-9]+) pv((?: [a-h][1-8]"
                                 "[a-h][1-8][qrbn]?)*)");
    std::vector<InfoLine> lines;
    for (size_t at = 0, end = 0; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string text = out.substr(at, end - at);
        if (text.compare(0, 11, "info depth ") != 0) {
            continue;
        }
        std::smatch m;
        if (!std::regex_match(text, m, form)) {
            ADD_FAILURE() << "not an info line in the full form: " << text;
            continue;
        }
        InfoLine line;
        line.depth = std::stoi(m[1].str());
        line.seldepth = std::stoi(m[2].str());
        line.multipv = std::stoi(m[3].str());
        line.mate = m[4].str() == "mate";
        line.score = std::stoi(m[5].str());
        line.bound = m[6].length() > 0 ? m[6].str().substr(1) : "";
        line.nodes = std::stoull(m[7].str());
        line.hashfull = std::stoi(m[8].str());
        line.time = std::stoi(m[9].str());
        std::istringstream moves(m[10].str());
        for (std::string move; moves >> move;) {
            line.pv.push_back(move);
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(UciTest, HandshakeThenNoPrompt) {
    EXPECT_EQ(uci_session("isready\nuci\nquit\n"),
              std::string("readyok\n") + (HANDSHAKE + sizeof "WHITE<1>: \n" - 1));
}

TEST(UciTest, OptionsApplyAtOnceAndBadValuesChangeNothing) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {                                                  "setoption name Hash value 16\n","info string MAIN HASH TABLE:   16 MB\n"                                                                                            },
        {                                                   "setoption name hash value 0\n",
         "info string Hash needs a whole number from 1 to 4095, not \"0\"\n"                                                                             },
        {                                                 "setoption name Hash value 12x\n",
         "info string Hash needs a whole number from 1 to 4095, not \"12x\"\n"                                                                           },
        {                                               "setoption name Threads value +4\n",
         "info string Threads needs a whole number from 1 to 64, not \"+4\"\n"                                                                           },
        {                                            "setoption name OwnBook value maybe\n",
         "info string OwnBook needs true or false, not \"maybe\"\n"                                                                                      },
        {          "setoption name Ponder value true\nsetoption name OwnBook value false\n",                                                           ""},
        {                                              "setoption name Contempt value 10\n",                      "info string unknown option Contempt\n"},
        {                                                             "setoption Hash 16\n", "info string setoption needs: name <option> value <value>\n"},
        {                                                        "setoption name value 3\n", "info string setoption needs: name <option> value <value>\n"},
        {"setoption name move   overhead value 100\nsetoption name Move Overhead value 0\n",                                                           ""},
        {                                       "setoption name Move Overhead value 5001\n",
         "info string Move Overhead needs a whole number from 0 to 5000, not \"5001\"\n"                                                                 },
        {                                                   "setoption name Move value 3\n",                          "info string unknown option Move\n"},
        {                                     "setoption name BookFile value missing.dat\n",
         "info string Can't find missing.dat\ninfo string no book loaded from \"missing.dat\"\n"                                                         },
        {                                    "setoption name GaviotaTbPath value <empty>\n",                               "info string tablebases off\n"},
        {                                         "setoption name GaviotaTbCache value 4\n",                               "info string tablebases off\n"},
        {                                     "frobnicate now\nstop\nponderhit\ndebug on\n",                   "info string unknown command frobnicate\n"},
        {"setoption name UCI_LimitStrength value true\nsetoption name uci_elo value 1350\n",                                                           ""},
        {                                             "setoption name UCI_Elo value 1349\n",
         "info string UCI_Elo needs a whole number from 1350 to 1900, not \"1349\"\n"                                                                    },
        {                                      "setoption name UCI_LimitStrength value 1\n",
         "info string UCI_LimitStrength needs true or false, not \"1\"\n"                                                                                },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(uci_session(std::string(c.input) + "isready\n"),
                  std::string(c.expected) + "readyok\n");
    }
}

// "OwnBook" plays the book's move, with no search; off, the same position is searched.
TEST(UciTest, OwnBookAnswersFromTheBook) {
    test::ScratchDir dir;
    dir.write_file("book.dat", test::book_file({{"a2a3", 3, 1, 2, 100}}));
    for (const char* own : {"true", "false"}) {
        SCOPED_TRACE(own);
        const test::RunResult run = test::run_with_deadline(
            dir.path(),
            std::string("uci\nsetoption name OwnBook value ") + own +
                "\nposition startpos\ngo depth 4\n",
            60000);
        ASSERT_TRUE(run.finished) << run.output;
        const std::string out = test::after_startup(run.output).substr(sizeof HANDSHAKE - 1);
        if (strcmp(own, "true") == 0) {
            EXPECT_EQ(answers(out), "bestmove a2a3\n") << out;
        } else {
            EXPECT_GE(info_lines(out).size(), 4u) << out;
            ASSERT_EQ(best_moves(out).size(), 1u) << out;
            EXPECT_NE(best_moves(out)[0].substr(0, 4), "a2a3") << out;
        }
    }
}

// With Debian's tables on, the scores of table positions are the tables': KQ v K is mate in
// 8 and the blocked KP v K a draw, where the evaluation alone sees a queen or a pawn up.
TEST(UciTest, GaviotaTbPathGivesTablebaseScores) {
    struct Case {
        const char* fen;
        bool mate;
        int score;  // with the tables: moves to mate, or centipawns
    };
    const Case cases[] = {
        {"8/8/8/3k4/8/8/8/4K1Q1 w - - 0 1", true, 8},
        {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", false, 0},
    };
    for (const Case& c : cases) {
        for (bool tables : {true, false}) {
            SCOPED_TRACE(std::string(c.fen) + (tables ? " with tables" : " without"));
            const std::string path = tables ? test::DEBIAN_TABLES : "<empty>";
            const std::string out = uci_session("setoption name GaviotaTbPath value " + path +
                                                "\nposition fen " + c.fen + "\ngo depth 6\n");
            EXPECT_EQ(out.find(tables ? "info string tablebases on\n"
                                      : "info string tablebases off\n"),
                      0u)
                << out;
            const std::vector<InfoLine> lines = info_lines(out);
            ASSERT_FALSE(lines.empty()) << out;
            const InfoLine& last = lines.back();
            EXPECT_EQ(last.depth, 6) << out;
            if (tables) {
                EXPECT_EQ(last.mate, c.mate) << out;
                EXPECT_EQ(last.score, c.score) << out;
            } else {
                EXPECT_FALSE(last.mate) << out;
                EXPECT_GT(last.score, 50) << out;
            }
        }
    }
}

// SyzygyPath: the files found said as an info string, the root narrowed to the moves that keep
// the tables' value (two queen moves of KQvK let the king take the queen; two king moves of
// KPvK lose the draw), that value as the score, and the hits in every line.
TEST(UciTest, SyzygyPathKeepsTheTablesValueAndShowsIt) {
    const std::string tables = std::string(VELKORAN_TEST_DATA) + "/syzygy";
    struct Case {
        const char* fen;
        int score;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 9400, {}},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1",   0, {"e8d7", "e8e7", "e8f7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::string out = uci_session("setoption name SyzygyPath value " + tables +
                                            "\nposition fen " + c.fen + "\ngo depth 5\n");
        EXPECT_EQ(out.find("info string Syzygy tablebases: 5 WDL and 5 DTZ files, up to 4 men\n"),
                  0u)
            << out;
        const std::vector<InfoLine> lines = info_lines(out);
        ASSERT_FALSE(lines.empty()) << out;
        EXPECT_FALSE(lines.back().mate) << out;
        EXPECT_EQ(lines.back().score, c.score) << out;
        EXPECT_NE(out.find(" tbhits "), std::string::npos) << out;
        const size_t at       = out.find("bestmove ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string move = out.substr(at + 9, 4);
        EXPECT_NE(move, "d1d7");
        EXPECT_NE(move, "d1d8");
        if (!c.kept.empty()) {
            EXPECT_NE(std::find(c.kept.begin(), c.kept.end(), move), c.kept.end()) << out;
        }
    }
    EXPECT_EQ(uci_session("setoption name SyzygyPath value " + tables +
                          "\nsetoption name SyzygyPath value <empty>\n"
                          "setoption name SyzygyProbeLimit value 8\nquit\n"),
              "info string Syzygy tablebases: 5 WDL and 5 DTZ files, up to 4 men\n"
              "info string Syzygy tablebases off\n"
              "info string SyzygyProbeLimit needs a whole number from 0 to 7, not \"8\"\n");
}

// A GUI adjudicates, so under UCI the engine plays on where the same score makes it resign
// under XBoard.
TEST(UciTest, NoResignationInALostPosition) {
    // A queen down, with resignation from 5 pawns down.
    const char* const fen = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";
    test::ScratchDir dir;
    dir.write_file("velkoran.ini", "RESIGN_VALUE 5\n");
    const test::RunResult xboard = test::run_with_deadline(
        dir.path(), std::string("xboard\nnopost\nsetboard ") + fen + "\nsd 4\ngo\nquit\n", 60000);
    EXPECT_NE(xboard.output.find("\nresign\n"), std::string::npos) << xboard.output;
    const test::RunResult uci = test::run_with_deadline(
        dir.path(), std::string("uci\nposition fen ") + fen + "\ngo depth 4\n", 60000);
    const std::string out = test::after_startup(uci.output).substr(sizeof HANDSHAKE - 1);
    EXPECT_EQ(out.find("resign"), std::string::npos) << out;
    ASSERT_EQ(best_moves(out).size(), 1u) << out;
    test::GameTracker board(fen);
    EXPECT_TRUE(board.play(best_moves(out)[0].substr(0, 4))) << out;
    EXPECT_LT(info_lines(out).back().score, -500) << out;
}

// The engine's own messages (a damaged book, tables not used) are no UCI answers: under UCI
// each goes out as an info string with the same words, under XBoard and at the console bare.
TEST(UciTest, MessagesGoOutAsInfoStrings) {
    test::ScratchDir dir;
    dir.write_file("bad.dat", "\x01\x00\x00");
    ASSERT_EQ(mkdir("fifo", 0755), 0);
    ASSERT_EQ(mkfifo("fifo/kqk.gtb.cp4", 0644), 0);
    ASSERT_EQ(mkdir("tables", 0755), 0);
    dir.write_file("tables/kqk.gtb.cp4", "");
    std::filesystem::copy_file(std::string(test::DEBIAN_TABLES) + "/kpk.gtb.cp4",
                               "tables/kpk.gtb.cp4");
    const std::string damaged_book = "Book file bad.dat is damaged or truncated\n";
    const std::string fifo = "Tablebase directory fifo not used: fifo/kqk.gtb.cp4 is no regular "
                             "file\n";
    const std::string damaged_table = "Damaged tablebase file tables/kqk.gtb.cp4: not used\n";
    struct Case {
        std::string input;
        std::string expected;  // after the handshake, or after start-up in the other modes
    };
    const Case cases[] = {
        {"uci\nsetoption name BookFile value bad.dat\nquit\n",
         HANDSHAKE + ("info string " + damaged_book) +
             "info string no book loaded from \"bad.dat\"\n"},
        {"uci\nsetoption name GaviotaTbPath value fifo\nsetoption name GaviotaTbPath value "
         "tables\nquit\n",
         HANDSHAKE + ("info string " + fifo) +
             "info string tablebases off\ninfo string " + damaged_table +
             "info string tablebases on\n"},
        {"xboard\nbook load bad.dat\nquit\n", "WHITE<1>: \n" + damaged_book + "Share and enjoy!\n"},
        {"book load bad.dat\nquit\n", "WHITE<1>: " + damaged_book + "WHITE<1>: Share and enjoy!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const test::RunResult run = test::run_with_deadline(dir.path(), c.input, 60000);
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(test::after_startup(run.output), c.expected);
    }
}

// Castling, en passant and promotions are played from coordinates: each move after them is
// legal only if they were (a knight's move only from a knight).
TEST(UciTest, PositionPlaysCastlingEnPassantAndPromotion) {
    const std::string out = uci_session(
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 f8c5 f1e1\n"
        "position startpos moves e2e4 a7a6 e4e5 d7d5 e5d6 d8d6\n"
        "position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8n a2b2 e8d6\n"
        "position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8q a2b2 e8e2\n"
        "go depth 3\n");
    EXPECT_EQ(out.find("info string"), std::string::npos) << out;
    // Black's king, with White's new queen on e2, must step off the second rank.
    std::vector<std::string> moves = best_moves(out);
    ASSERT_EQ(moves.size(), 1u) << out;
    EXPECT_TRUE(std::regex_match(moves[0], std::regex("b2(a3|b3|c3|a1|b1|c1)( ponder \\S+)?")))
        << out;
}

// A GUI sends the whole game on every move: a line far longer than a console line.
TEST(UciTest, LongGameLineIsReadWhole) {
    test::GameTracker board;
    std::string line = "position startpos moves";
    for (int ply = 0; ply < 120; ++ply) {
        std::vector<std::string> legal = board.legal_moves();
        if (legal.size() < 2) {
            break;
        }
        const std::string move = legal[(ply * 7) % legal.size()];
        ASSERT_TRUE(board.play(move));
        line += " " + move;
    }
    ASSERT_GT(line.size(), 500u);
    std::string out = uci_session(line + "\ngo depth 2\n");
    EXPECT_EQ(out.find("info string"), std::string::npos) << out;
    std::vector<std::string> moves = best_moves(out);
    ASSERT_EQ(moves.size(), 1u) << out;
    EXPECT_FALSE(board.to_coordinates(moves[0].substr(0, moves[0].find(' '))).empty())
        << moves[0] << " in " << board.fen();
}

// A bad position line leaves the position it found: the search runs on the previous one.
TEST(UciTest, BadPositionKeepsThePreviousOne) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"position startpos moves e2e4 e7e5 e1e3\n", "info string illegal move e1e3\n"},
        // Only UCI's own move words: nothing after the squares, no console forms, and a
        // promotion letter from qrbn exactly when a pawn reaches the last rank.
        {"position startpos moves e2e4e5\n",
         "info string illegal move e2e4e5: not in UCI's form (e2e4, e7e8q)\n"},
        {"position startpos moves e2e4zz\n",
         "info string illegal move e2e4zz: not in UCI's form (e2e4, e7e8q)\n"},
        {"position startpos moves e2e4k\n",
         "info string illegal move e2e4k: not in UCI's form (e2e4, e7e8q)\n"},
        {"position startpos moves e2-e4\n",
         "info string illegal move e2-e4: not in UCI's form (e2e4, e7e8q)\n"},
        {"position startpos moves E2E4\n",
         "info string illegal move E2E4: not in UCI's form (e2e4, e7e8q)\n"},
        {"position startpos moves Nf3\n",
         "info string illegal move Nf3: not in UCI's form (e2e4, e7e8q)\n"},
        {"position startpos moves e2e4q\n", "info string illegal move e2e4q: only a pawn "
                                            "reaching the last rank takes a promotion letter\n"},
        {"position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8\n",
         "info string illegal move e7e8: a pawn reaching the last rank needs q, r, b or n\n"},
        {"position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8k\n",
         "info string illegal move e7e8k: not in UCI's form (e2e4, e7e8q)\n"},
        {"position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8x\n",
         "info string illegal move e7e8x: not in UCI's form (e2e4, e7e8q)\n"},
        {"position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8Q\n",
         "info string illegal move e7e8Q: not in UCI's form (e2e4, e7e8q)\n"},
        {"position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8q a2b2 e8e1q\n",
         "info string illegal move e8e1q\n"},
        {"position fen 8/8/8/8/8/8/8/8 w - -\n",
         "info string illegal position: white must have exactly one king\n"},
        {"position fen 8/8/8 \n", "info string position fen needs at least a placement and a "
                                 "side to move\n"},
        {"position middle\n", "info string position needs startpos or fen\n"},
        {"position startpos e2e4\n", "info string position: unexpected \"e2e4\"\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq -\n",
         "info string bad FEN: the placement needs 8 ranks of 8 squares\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq -\n",
         "info string bad FEN: the placement needs 8 ranks of 8 squares\n"},
        {"position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBN w KQkq -\n",
         "info string bad FEN: the placement needs 8 ranks of 8 squares\n"},
        {"position fen rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n",
         "info string bad FEN: the placement needs 8 ranks of 8 squares\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\n",
         "info string bad FEN: the side to move must be w or b\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w XYZ -\n",
         "info string bad FEN: castling must be - or letters of KQkq\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9\n",
         "info string bad FEN: en passant must be - or a square on the third or sixth rank\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 x\n",
         "info string bad FEN: the move counters must be whole numbers\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 2\n",
         "info string bad FEN: more than six fields\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out = uci_session(std::string("position startpos moves e2e4\n") + c.line +
                                      "go depth 2\n");
        ASSERT_EQ(out.compare(0, strlen(c.message), c.message), 0) << out;
        std::vector<std::string> moves = best_moves(out);
        ASSERT_EQ(moves.size(), 1u) << out;
        test::GameTracker board;
        ASSERT_TRUE(board.play("e2e4"));
        EXPECT_FALSE(board.to_coordinates(moves[0].substr(0, 4)).empty())
            << moves[0] << " is no move for Black after e2e4";
    }
}

// The same depth-limited search answers the same move under both protocols.
TEST(UciTest, GoDepthAnswersAsTheXboardDepthSearch) {
    for (const char* moves : {"e2e4 e7e5 g1f3", "d2d4 g8f6 c2c4 e7e6 b1c3"}) {
        SCOPED_TRACE(moves);
        std::string xboard = test::session("xboard\nnopost\nforce\n" +
                                           std::regex_replace(std::string(moves),
                                                              std::regex(" "), "\n") +
                                           "\nsd 5\ngo\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(xboard, m, std::regex("\nmove (\\S+)\n"))) << xboard;
        std::string out = uci_session(std::string("position startpos moves ") + moves +
                                      "\ngo depth 5\n");
        std::vector<std::string> best = best_moves(out);
        ASSERT_EQ(best.size(), 1u) << out;
        EXPECT_EQ(best[0].substr(0, best[0].find(' ')), m[1].str()) << out;
        // Thinking lines at every depth up to 5, in the UCI form.
        EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)info depth 5 seldepth [0-9]+ "
                                                      "multipv 1 score cp -?[0-9]+ nodes [0-9]+ "
                                                      "nps [0-9]+ hashfull [0-9]+ time [0-9]+ "
                                                      "pv [a-h][1-8][a-h][1-8]")))
            << out;
    }
}

// A node limit ends the search at the first look at the clock past it (every 2000 nodes).
TEST(UciTest, GoNodesStopsNearTheLimit) {
    std::string out = uci_session("position startpos\ngo nodes 20000\n");
    ASSERT_EQ(best_moves(out).size(), 1u) << out;
    std::smatch m;
    std::string last = out.substr(out.rfind("info depth"));
    ASSERT_TRUE(std::regex_search(last, m, std::regex(" nodes ([0-9]+) "))) << out;
    EXPECT_GE(std::stoull(m[1].str()), 20000u) << out;
    EXPECT_LE(std::stoull(m[1].str()), 20000u + 2100u) << out;
}

// "go perft" answers as perft-checking tools read it: a line per legal move, a blank line and
// the sum, and no "bestmove", since nothing was searched.
TEST(UciTest, GoPerftListsEveryMoveAndTheTotal) {
    std::string out = uci_session("position startpos moves e2e4\ngo perft 1\n"
                                  "position startpos\ngo perft 3\nisready\n");
    ASSERT_TRUE(std::regex_match(out, std::regex("([a-h][1-8][a-h][1-8]: 1\n){20}\n"
                                                 "Nodes searched: 20\n"
                                                 "([a-h][1-8][a-h][1-8]: [0-9]+\n){20}\n"
                                                 "Nodes searched: 8902\nreadyok\n")))
        << out;
    EXPECT_NE(out.find("e2e4: 600\n"), std::string::npos) << out;
}

// Clock and limit numbers beyond what the engine keeps are taken at the nearest value it can
// keep: an overdrawn clock is no clock left, not a missing one.
TEST(UciTest, OutOfRangeLimitsAreClampedNotDropped) {
    const char* const lines[] = {
        "go depth 99999999999999999999 nodes 5000\n",
        "go wtime 1000 btime 1000 movestogo 0\n",
        "go wtime 99999999999 btime 99999999999 depth 2\n",
        "go nodes 99999999999999999999 depth 2\n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        std::string out = uci_session(std::string("position startpos\n") + line);
        EXPECT_EQ(out.find("info string"), std::string::npos) << out;
        EXPECT_EQ(best_moves(out).size(), 1u) << out;
    }
}

// A back-rank mate in one is "mate 1"; once it is played, Black has no move to give.
TEST(UciTest, MateScoresCountMoves) {
    std::string out = uci_session("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo depth 4\n"
                                  "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1 moves a1a8\n"
                                  "go depth 3\n");
    EXPECT_NE(out.find(" score mate 1 "), std::string::npos) << out;
    std::vector<std::string> best = best_moves(out);
    ASSERT_EQ(best.size(), 2u) << out;
    EXPECT_EQ(best[0].substr(0, 4), "a1a8");
    EXPECT_EQ(best[1], "0000");
}

// Every depth's line gives the deepest ply reached (never less than the depth) and how full
// the table is; in one search the table only fills up.
TEST(UciTest, InfoLinesShowSeldepthAndAFillingTable) {
    const std::string out = uci_session(
        "setoption name Hash value 1\n"
        "position fen r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQ - 0 8\n"
        "go depth 9\n");
    const std::vector<InfoLine> lines = info_lines(out);
    ASSERT_GE(lines.size(), 9u) << out;
    for (const InfoLine& line : lines) {
        EXPECT_EQ(line.multipv, 1);
        EXPECT_GE(line.seldepth, line.depth);
        EXPECT_GE(line.hashfull, 0);
        EXPECT_LE(line.hashfull, 1000);
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_GE(lines[i].hashfull, lines[i - 1].hashfull) << out;
    }
    EXPECT_GT(lines.back().hashfull, lines.front().hashfull) << out;
    EXPECT_GT(lines.back().seldepth, lines.back().depth) << "quiescence goes deeper: " << out;
}

// The info lines of each depth, grouped: lines[d] are the lines printed for depth d.
std::vector<std::vector<InfoLine>> by_depth(const std::vector<InfoLine>& lines) {
    std::vector<std::vector<InfoLine>> depths;
    for (const InfoLine& line : lines) {
        if (depths.size() <= static_cast<size_t>(line.depth)) {
            depths.resize(static_cast<size_t>(line.depth) + 1);
        }
        depths[static_cast<size_t>(line.depth)].push_back(line);
    }
    return depths;
}

// Several lines: at every depth one line per requested line, numbered in order, with different
// first moves, best first, each variation playable; the answer is the first line's move.
// Asked for more lines than there are moves, every legal move gets its line. A second search
// of the position shows every depth again, though the table could let it start deeper.
TEST(UciTest, MultiPvGivesTheBestLinesOfEveryDepth) {
    struct Case {
        const char* fen;
        int lines;     // asked for
        size_t shown;  // lines per depth
    };
    const Case cases[] = {
        {"r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQ - 0 8", 3, 3},
        {"7k/8/8/8/8/8/6PP/7K w - - 0 1", 64, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::string both =
            uci_session("setoption name MultiPV value " + std::to_string(c.lines) +
                        "\nposition fen " + c.fen + "\ngo depth 6\ngo depth 6\n");
        const size_t first_answer = both.find("bestmove ");
        ASSERT_NE(first_answer, std::string::npos) << both;
        const std::string out = both.substr(0, both.find('\n', first_answer) + 1);
        const std::vector<std::vector<InfoLine>> again = by_depth(info_lines(both.substr(out.size())));
        ASSERT_EQ(again.size(), 7u) << both;
        for (int depth = 1; depth <= 6; ++depth) {
            EXPECT_EQ(again[static_cast<size_t>(depth)].size(), c.shown) << both;
        }
        const std::vector<std::vector<InfoLine>> depths = by_depth(info_lines(out));
        ASSERT_EQ(depths.size(), 7u) << out;
        for (int depth = 1; depth <= 6; ++depth) {
            SCOPED_TRACE("depth " + std::to_string(depth));
            const std::vector<InfoLine>& lines = depths[static_cast<size_t>(depth)];
            ASSERT_EQ(lines.size(), c.shown) << out;
            std::set<std::string> first_moves;
            for (size_t k = 0; k < lines.size(); ++k) {
                EXPECT_EQ(lines[k].multipv, static_cast<int>(k) + 1);
                EXPECT_EQ(lines[k].bound, "");
                if (k > 0) {
                    EXPECT_LE(lines[k].score, lines[k - 1].score) << out;
                }
                ASSERT_FALSE(lines[k].pv.empty());
                first_moves.insert(lines[k].pv[0]);
                test::GameTracker board(c.fen);
                for (const std::string& move : lines[k].pv) {
                    ASSERT_TRUE(board.play(move)) << move << " in line " << k + 1 << ": " << out;
                }
            }
            EXPECT_EQ(first_moves.size(), c.shown);
        }
        std::vector<std::string> best = best_moves(out);
        ASSERT_EQ(best.size(), 1u);
        EXPECT_EQ(best[0].substr(0, best[0].find(' ')), depths[6][0].pv[0]);
    }
}

// With one line the search is the one it always was: each line as the XBoard search posts it
// (depth, score, nodes and moves), also after several lines were asked for and then one.
TEST(UciTest, OneLineIsThePlainSearch) {
    const char* const moves = "d2d4 g8f6 c2c4 e7e6 b1c3";
    std::string xboard = test::session("xboard\npost\npv 1\neasy\nforce\n" +
                                       std::regex_replace(std::string(moves), std::regex(" "),
                                                          "\n") +
                                       "\nsd 7\ngo\n");
    // depth score time nodes, then the moves in SAN after "1. ..."
    static const std::regex post("(^|\n)([0-9]+) (-?[0-9]+) [0-9]+ ([0-9]+) 1\\. \\.\\.\\.([^\n]*)");
    std::vector<std::string> expected;
    for (std::sregex_iterator it(xboard.begin(), xboard.end(), post), end; it != end; ++it) {
        test::GameTracker board;
        for (const char* move : {"d2d4", "g8f6", "c2c4", "e7e6", "b1c3"}) {
            board.play(move);
        }
        std::string line = (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str();
        std::istringstream sans(std::regex_replace((*it)[5].str(), std::regex("[0-9]+\\.|[!?]"), ""));
        for (std::string san; sans >> san;) {
            const std::string move = board.to_coordinates(san);
            board.play(san);
            line += " " + move;
        }
        expected.push_back(line);
    }
    ASSERT_GE(expected.size(), 7u) << xboard;
    // Strength limited and unlimited again, or a rating without the limit, is the full engine.
    for (const char* options :
         {"", "setoption name MultiPV value 3\nsetoption name MultiPV value 1\n",
          "setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1400\n"
          "setoption name UCI_LimitStrength value false\n",
          "setoption name UCI_Elo value 1400\n"}) {
        SCOPED_TRACE(options);
        const std::string out = uci_session(std::string(options) + "position startpos moves " +
                                            moves + "\ngo depth 7\n");
        std::vector<std::string> shown;
        for (const InfoLine& line : info_lines(out)) {
            EXPECT_EQ(line.multipv, 1);
            std::string text = std::to_string(line.depth) + " " + std::to_string(line.score) + " " +
                               std::to_string(line.nodes);
            for (const std::string& move : line.pv) {
                text += " " + move;
            }
            shown.push_back(text);
        }
        EXPECT_EQ(shown, expected) << out;
    }
}

// A limited engine varies its moves on the same position and shows one line as asked, yet
// answers its only move without a search and takes a mate in one. The settings file's ELO is
// where the options start.
TEST(UciTest, LimitedStrengthSpreadsItsMovesButKeepsTheForcedOnes) {
    const std::string limit =
        "setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1350\n";
    std::string searches;
    for (int i = 0; i < 10; ++i) {
        searches += "position startpos moves e2e4 e7e5 g1f3\ngo depth 6\n";
    }
    const std::string out = uci_session(limit + searches);
    const std::vector<std::string> answers = best_moves(out);
    ASSERT_EQ(answers.size(), 10u) << out;
    std::set<std::string> moves;
    for (const std::string& answer : answers) {
        moves.insert(answer.substr(0, answer.find(' ')));
    }
    EXPECT_GE(moves.size(), 2u) << out;
    for (const InfoLine& line : info_lines(out)) {
        EXPECT_EQ(line.multipv, 1);
    }

    const std::string forced =
        uci_session(limit + "position fen k7/8/8/8/8/8/8/1R4K1 b - - 0 1\n"
                            "go wtime 60000 btime 60000\n"
                            "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo depth 6\n");
    std::vector<std::string> played;
    for (const std::string& answer : best_moves(forced)) {
        played.push_back(answer.substr(0, answer.find(' ')));
    }
    EXPECT_EQ(played, (std::vector<std::string>{"a8a7", "a1a8"})) << forced;
    EXPECT_EQ(forced.find("info depth"), forced.find("info depth 1 ")) << forced;

    test::ScratchDir dir;
    dir.write_file("velkoran.ini", "ELO 1600\n");
    const test::RunResult run = test::run_with_deadline(dir.path(), "uci\nquit\n", 60000);
    EXPECT_NE(run.output.find("option name UCI_LimitStrength type check default true\n"
                              "option name UCI_Elo type spin default 1600 min 1350 max 1900\n"),
              std::string::npos)
        << run.output;
}

// "searchmoves" restricts the root to the moves listed, a poor one included, in every number of
// lines; a word that is no legal move is reported and left out, and with none left every move
// is searched.
TEST(UciTest, SearchmovesRestrictsTheRootMoves) {
    // White wins the queen with Qxd5; every other move loses it.
    const std::string position = "position fen 4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1\n";
    struct Case {
        const char* go;
        const char* messages;
        const char* allowed;  // the root moves searched, blank-separated; "" for all
        const char* answer;   // the answer when it is one move
        size_t lines;         // lines per depth with MultiPV 3
    };
    const Case cases[] = {
        {"go depth 5 searchmoves e1e2", "", "e1e2", "e1e2", 1},
        {"go searchmoves e1f2 d1b3 depth 5", "", "e1f2 d1b3", "", 2},
        {"go depth 5 searchmoves e1e2 d5d4 nonsense e1e2",
         "info string go: searchmoves: d5d4 is not a legal move\n"
         "info string go: searchmoves: nonsense is not a legal move\n",
         "e1e2", "e1e2", 1},
        {"go searchmoves e7e5 depth 5", "info string go: searchmoves: e7e5 is not a legal move\n",
         "", "d1d5", 3},
        {"go depth 5 searchmoves d1d5x e1e2",
         "info string go: searchmoves: d1d5x is not a legal move\n", "e1e2", "e1e2", 1},
    };
    for (const char* multipv : {"1", "3"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.go) + " with MultiPV " + multipv);
            const std::string out = uci_session(std::string("setoption name MultiPV value ") +
                                                multipv + "\n" + position + c.go + "\n");
            ASSERT_EQ(out.compare(0, strlen(c.messages), c.messages), 0) << out;
            std::vector<std::string> best = best_moves(out);
            ASSERT_EQ(best.size(), 1u) << out;
            const std::string allowed = std::string(" ") + c.allowed + " ";
            const std::string move = best[0].substr(0, 4);
            if (c.answer[0] != '\0') {
                EXPECT_EQ(move, c.answer) << out;
            }
            const std::vector<std::vector<InfoLine>> depths = by_depth(info_lines(out));
            ASSERT_EQ(depths.size(), 6u) << out;
            if (strcmp(multipv, "3") == 0) {
                EXPECT_EQ(depths[5].size(), c.lines) << out;
            }
            for (const InfoLine& line : depths[5]) {
                EXPECT_TRUE(c.allowed[0] == '\0' ||
                            allowed.find(" " + line.pv[0] + " ") != std::string::npos)
                    << out;
            }
            EXPECT_TRUE(c.allowed[0] == '\0' || allowed.find(" " + move + " ") != std::string::npos)
                << out;
        }
    }
}

// "go mate N" answers with the mating move once the mate is found, and with nothing else to end
// it stops at the depth of a mate in N, with a legal move when there is none.
TEST(UciTest, GoMateFindsTheMateOrStopsAtItsDepth) {
    struct Case {
        const char* fen;
        const char* go;
        const char* move;  // "" when there is no such mate
        int mate;
        int last_depth;  // at most
    };
    const Case cases[] = {
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", "go mate 2",
         "d5f6", 2, 3},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", "go mate 3", "f8c5", 3,
         5},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1",
         "go mate 3 movetime 20000", "f8c5", 3, 5},
        {START_FEN, "go mate 2", "", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.go);
        const std::string out =
            uci_session(std::string("position fen ") + c.fen + "\n" + c.go + "\n");
        const std::vector<InfoLine> lines = info_lines(out);
        ASSERT_FALSE(lines.empty()) << out;
        EXPECT_LE(lines.back().depth, c.last_depth) << out;
        std::vector<std::string> best = best_moves(out);
        ASSERT_EQ(best.size(), 1u) << out;
        const std::string move = best[0].substr(0, best[0].find(' '));
        if (c.mate > 0) {
            EXPECT_EQ(move, c.move) << out;
            EXPECT_TRUE(lines.back().mate && lines.back().score == c.mate) << out;
        } else {
            test::GameTracker board(c.fen);
            EXPECT_TRUE(board.play(move)) << out;
            EXPECT_FALSE(lines.back().mate) << out;
        }
    }
}

// However small the budget, the search looks at every root move once before the clock may end
// it: the first move tried is no answer. Here only Nf7 mates, and it is not tried first.
TEST(UciTest, TinyBudgetsStillSearchEveryRootMove) {
    const char* const goes[] = {"go movetime 30", "go wtime 500 btime 4555", "go movetime 0",
                                "go wtime 1 btime 1"};
    for (const char* go : goes) {
        SCOPED_TRACE(go);
        const std::string out = uci_session(
            std::string("position fen 6rk/6pp/8/6N1/8/8/8/6K1 w - - 0 1\n") + go + "\n");
        const std::vector<std::string> best = best_moves(out);
        ASSERT_EQ(best.size(), 1u) << out;
        EXPECT_EQ(best[0].substr(0, 4), "g5f7") << out;
    }
}

// A search of some root moves leaves no root entry behind: the next search of the position
// starts from the first depth and sees the moves the first one left out (Rd8 mates).
TEST(UciTest, SearchmovesLeaveNoStartDepthBehind) {
    const std::string position = "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\n";
    for (const char* first : {"go depth 6 searchmoves h2h4 g1f1", "go depth 6 searchmoves g1f1"}) {
        SCOPED_TRACE(first);
        const std::string out               = uci_session(position + first + "\n" + "go depth 4\n");
        const std::vector<std::string> best = best_moves(out);
        ASSERT_EQ(best.size(), 2u) << out;
        EXPECT_EQ(best[1].substr(0, 4), "d1d8") << out;
        const std::string second          = out.substr(out.find("bestmove "));
        const std::vector<InfoLine> lines = info_lines(second);
        ASSERT_FALSE(lines.empty()) << out;
        EXPECT_EQ(lines.front().depth, 1) << out;
        EXPECT_TRUE(lines.back().mate && lines.back().score == 1) << out;
    }
}

// A line whose score is a mate is that mate: as many plies as the score says, ending in
// checkmate, wherever the iteration stopped (a mate found through extensions lies deeper than
// the depth). Several threads' entries on its way are the threads tests' case.
TEST(UciTest, MateLinesAreTheMate) {
    struct Case {
        const char* fen;
        const char* lines;
    };
    const Case cases[] = {
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1",                                 "go depth 2\n"},
        {                                   "k7/8/1K6/8/8/8/8/6Q1 w - - 0 1", "setoption name MultiPV value 2\ngo depth 3\n"},
        {                                  "1k6/6Q1/1K6/8/8/8/8/8 b - - 0 1",                                 "go depth 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.lines);
        const std::string out = uci_session(std::string("position fen ") + c.fen + "\n" + c.lines);
        int checked           = 0;
        EXPECT_EQ(test::wrong_mate_lines(c.fen, out, checked), "") << out;
        EXPECT_GT(checked, 0) << out;
    }
}

// The ponder move is the reply of the last line shown for the best move, legal after it.
TEST(UciTest, PonderMoveComesFromTheLastLineShown) {
    const char* const searches[] = {
        "position startpos moves e2e4\ngo movetime 300\n",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\n"
        "go movetime 300\n",
        "setoption name Threads value 4\nposition startpos moves d2d4\ngo movetime 300\n",
    };
    for (const char* search : searches) {
        SCOPED_TRACE(search);
        const std::string out               = uci_session(search);
        const std::vector<InfoLine> lines   = info_lines(out);
        const std::vector<std::string> best = best_moves(out);
        ASSERT_EQ(best.size(), 1u) << out;
        ASSERT_FALSE(lines.empty()) << out;
        const std::vector<std::string>& pv = lines.back().pv;
        ASSERT_EQ(best[0].substr(0, 4), pv[0]) << out;
        if (pv.size() > 1) {
            EXPECT_EQ(best[0], pv[0] + " ponder " + pv[1]) << out;
        } else {
            EXPECT_EQ(best[0], pv[0]) << out;
        }
    }
}

// A GUI driving the engine live.
class UciLive : public ::testing::Test {
protected:
    void SetUp() override {
        engine.send("uci\n");
        ASSERT_TRUE(engine.wait_for("uciok\n")) << engine.output();
        engine.send("isready\n");
        ASSERT_TRUE(engine.wait_for("readyok\n")) << engine.output();
    }

    // Sends the lines and returns where the output stood before them.
    size_t send(const std::string& lines) {
        size_t from = engine.output().size();
        engine.send(lines);
        return from;
    }

    size_t count(const std::string& needle, size_t from = 0) const {
        size_t n = 0;
        for (size_t at = engine.output().find(needle, from); at != std::string::npos;
             at = engine.output().find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

    void TearDown() override {
        engine.send("quit\n");
        int status = 0;
        EXPECT_TRUE(engine.wait_exit(30000, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    test::ScratchDir dir;
    test::LiveEngine engine{dir.path()};
};

// Measured, not a speed target: the answer must come about when asked, not seconds later.
TEST_F(UciLive, MovetimeIsKept) {
    send("position startpos moves e2e4\n");
    auto start = std::chrono::steady_clock::now();
    size_t from = send("go movetime 500\n");
    ASSERT_TRUE(engine.wait_for("bestmove ", from)) << engine.output().substr(from);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_LT(ms, 500 + 500) << "answered after " << ms << " ms";
}

// The overhead comes off the time per move: with none the search cannot stop before the time
// is up (its last line, printed on stopping, shows at least that much on the engine's clock);
// with most of it kept back the answer comes long before.
TEST_F(UciLive, MoveOverheadComesOffTheMovetime) {
    send("position startpos moves e2e4\n");
    long long answered[2] = {};
    int last_time[2] = {};
    const char* const overheads[2] = {"0", "1400"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(overheads[i]);
        send(std::string("setoption name Move Overhead value ") + overheads[i] + "\n");
        auto start = std::chrono::steady_clock::now();
        size_t from = send("go movetime 1500\n");
        ASSERT_TRUE(engine.wait_for("bestmove ", from)) << engine.output().substr(from);
        answered[i] = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
        const std::string out = engine.output().substr(from);
        EXPECT_EQ(out.find("info string"), std::string::npos) << out;
        const std::vector<InfoLine> lines = info_lines(out);
        ASSERT_FALSE(lines.empty()) << out;
        last_time[i] = lines.back().time;
    }
    EXPECT_GE(last_time[0], 1500);
    EXPECT_LT(answered[1], 1500);
    EXPECT_LT(last_time[1], last_time[0]);
}

// A clock at or below zero, a negative time per move or a zero depth still make a timed or
// limited search: the answer comes without a "stop", which a GUI never sends to a timed "go".
TEST_F(UciLive, OverdrawnClocksAndZeroLimitsAnswerWithoutStop) {
    const char* const lines[] = {
        "go wtime -100 btime -100\n", "go btime -50\n",  "go wtime 0 btime 0 winc 0\n",
        "go movetime -5\n",           "go depth 0\n",    "go nodes 0\n",
    };
    send("position startpos moves e2e4 e7e5\n");
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        size_t from = send(line);
        ASSERT_TRUE(engine.wait_for("bestmove ", from, 10000)) << engine.output().substr(from);
        EXPECT_EQ(engine.output().find("info string", from), std::string::npos)
            << engine.output().substr(from);
    }
}

// Stopped in the middle of a depth, an analysis of several lines answers with the move of the
// first line it last showed, and all of those lines are playable.
TEST_F(UciLive, StoppedMultiPvAnswersWithItsFirstLine) {
    send("setoption name MultiPV value 3\n");
    size_t from = send("position startpos moves e2e4 e7e5\ngo infinite\n");
    ASSERT_TRUE(engine.wait_for("info depth 8 seldepth", from)) << engine.output().substr(from);
    size_t stop = send("stop\n");
    ASSERT_TRUE(engine.wait_for("bestmove ", stop)) << engine.output().substr(stop);
    const std::string out = engine.output().substr(from);
    const std::vector<InfoLine> lines = info_lines(out);
    size_t first = lines.size();
    while (first > 0 && lines[first - 1].multipv != 1) {
        --first;
    }
    ASSERT_GT(first, 0u) << out;
    ASSERT_EQ(lines.size() - (first - 1), 3u) << "the last lines shown are one whole set: " << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("bestmove (\\S+)"))) << out;
    EXPECT_EQ(m[1].str(), lines[first - 1].pv[0]) << out;
    for (size_t k = first - 1; k < lines.size(); ++k) {
        test::GameTracker board;
        for (const char* move : {"e2e4", "e7e5"}) {
            ASSERT_TRUE(board.play(move));
        }
        for (const std::string& move : lines[k].pv) {
            ASSERT_TRUE(board.play(move)) << move << ": " << out;
        }
    }
}

TEST_F(UciLive, InfiniteRunsUntilStopAndAnswersIsreadyMeanwhile) {
    size_t from = send("position startpos\ngo infinite\n");
    ASSERT_TRUE(engine.wait_for("info depth 4 ", from)) << engine.output().substr(from);
    size_t ready = send("isready\n");
    ASSERT_TRUE(engine.wait_for("readyok\n", ready)) << engine.output().substr(ready);
    EXPECT_EQ(count("bestmove", from), 0u);
    size_t stop = send("stop\n");
    ASSERT_TRUE(engine.wait_for("bestmove ", stop)) << engine.output().substr(stop);
    // Nothing further until asked.
    size_t after = send("isready\n");
    ASSERT_TRUE(engine.wait_for("readyok\n", after));
    EXPECT_EQ(count("bestmove", from), 1u) << engine.output().substr(from);
}

// Lines that wait for the answer do not stop a limited search listening: "isready" behind them
// is answered at once and "stop" obeyed, and then they run in the order they came.
TEST_F(UciLive, DeferredLinesLeaveTheSearchListening) {
    for (const char* go : {"go depth 30\n", "go movetime 600000\n",
                           "go wtime 6000000 btime 6000000\n"}) {
        SCOPED_TRACE(go);
        size_t from = send(std::string("position startpos\n") + go);
        ASSERT_TRUE(engine.wait_for("info depth 3 ", from)) << engine.output().substr(from);
        size_t ready = send("ucinewgame\nsetoption name MultiPV value 2\n"
                            "position startpos moves e2e4\nisready\n");
        // Well within what each of these searches takes.
        ASSERT_TRUE(engine.wait_for("readyok\n", ready, 10000)) << engine.output().substr(from);
        EXPECT_EQ(count("bestmove", from), 0u) << engine.output().substr(from);
        size_t stop = send("stop\n");
        ASSERT_TRUE(engine.wait_for("bestmove ", stop, 10000)) << engine.output().substr(from);
        size_t next = send("go depth 1\n");
        ASSERT_TRUE(engine.wait_for("bestmove ", next)) << engine.output().substr(from);
        EXPECT_EQ(count("bestmove", from), 2u) << engine.output().substr(from);
        // Two lines, and Black's moves: the option and the position came after the new game.
        const std::vector<InfoLine> lines = info_lines(engine.output().substr(next));
        ASSERT_EQ(lines.size(), 2u) << engine.output().substr(next);
        for (const InfoLine& line : lines) {
            test::GameTracker board;
            ASSERT_TRUE(board.play("e2e4"));
            EXPECT_TRUE(board.play(line.pv[0])) << engine.output().substr(next);
        }
        send("setoption name MultiPV value 1\n");
    }
}

// A normal clock: the answer comes within the share of its own clock that the side to move
// may spend, which the other clock and increment, far larger, would overstep, and not at once.
// Bounds wide enough for a loaded machine: past its share a falling score may buy up to six.
TEST_F(UciLive, ClockAnswersWithinTheShareOfTheSideToMove) {
    // Past the book's window (more than four half-moves): 0.8 x (clock / 35 + increment x
    // clock / (clock + increment)) - 30 ms of overhead.
    constexpr long long SHARE_MS = (14000 / 35 + 300 * 14000 / 14300) * 8 / 10 - 30;
    const std::string ruy = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 "
                            "f8e7";
    const std::string cases[] = {
        ruy + "\ngo wtime 14000 btime 600000 winc 300 binc 20000\n",
        ruy + " f1e1\ngo wtime 600000 btime 14000 winc 20000 binc 300\n",
    };
    for (const std::string& lines : cases) {
        SCOPED_TRACE(lines);
        auto start = std::chrono::steady_clock::now();
        size_t from = send(lines);
        ASSERT_TRUE(engine.wait_for("bestmove ", from)) << engine.output().substr(from);
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        EXPECT_GE(ms, SHARE_MS / 4) << engine.output().substr(from);
        EXPECT_LE(ms, 6 * SHARE_MS + 2000) << engine.output().substr(from);
    }
}

// A mate found at once ends the search, but an infinite one still answers only on "stop".
TEST_F(UciLive, FinishedInfiniteSearchWaitsForStop) {
    size_t from = send("position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo infinite\n");
    ASSERT_TRUE(engine.wait_for("score mate 1 ", from)) << engine.output().substr(from);
    EXPECT_FALSE(engine.wait_for("bestmove", from, 500)) << engine.output().substr(from);
    send("isready\n");
    ASSERT_TRUE(engine.wait_for("readyok\n", from));
    send("stop\n");
    ASSERT_TRUE(engine.wait_for("bestmove a1a8", from)) << engine.output().substr(from);
}

TEST_F(UciLive, PonderhitTurnsThePonderSearchIntoTheRealOne) {
    size_t from = send("position startpos moves e2e4 e7e5\ngo ponder wtime 3000 btime 3000 "
                       "winc 100 binc 100\n");
    ASSERT_TRUE(engine.wait_for("info depth 5 ", from)) << engine.output().substr(from);
    // Pondering never ends on time: well past the clock's budget there is still no answer.
    EXPECT_FALSE(engine.wait_for("bestmove", from, 700)) << engine.output().substr(from);
    size_t hit = send("ponderhit\n");
    ASSERT_TRUE(engine.wait_for("bestmove ", hit, 5000)) << engine.output().substr(from);
    EXPECT_EQ(count("bestmove", from), 1u);
}

TEST_F(UciLive, PonderStopAnswersThenANewSearchRuns) {
    size_t from = send("position startpos moves e2e4 e7e5\ngo ponder wtime 3000 btime 3000\n");
    ASSERT_TRUE(engine.wait_for("info depth 3 ", from)) << engine.output().substr(from);
    size_t stop = send("stop\n");
    ASSERT_TRUE(engine.wait_for("bestmove ", stop)) << engine.output().substr(stop);
    size_t next = send("position startpos moves e2e4 e7e5 g1f3\ngo depth 4\n");
    ASSERT_TRUE(engine.wait_for("bestmove ", next)) << engine.output().substr(next);
    size_t ready = send("isready\n");
    ASSERT_TRUE(engine.wait_for("readyok\n", ready));
    EXPECT_EQ(count("bestmove", from), 2u) << engine.output().substr(from);
    // The second answer is Black's, after g1f3.
    std::smatch m;
    std::string tail = engine.output().substr(next);
    ASSERT_TRUE(std::regex_search(tail, m, std::regex("bestmove ([a-h][1-8][a-h][1-8])")));
    test::GameTracker board;
    for (const char* move : {"e2e4", "e7e5", "g1f3"}) {
        ASSERT_TRUE(board.play(move));
    }
    EXPECT_FALSE(board.to_coordinates(m[1].str()).empty()) << m[1];
}

// Random UCI scripts: options, positions good and bad, searches of every kind, stray words and
// bytes. Every "go" gets exactly one "bestmove" but those a search had no room to keep (each
// reported), and the run ends normally at the end of input.
TEST(UciFuzzTest, EveryGoIsAnsweredOnce) {
    const char* const lines[] = {
        "isready", "stop", "ponderhit", "ucinewgame", "uci", "debug on", "xyzzy", "", "d",
        "setoption name Hash value 2", "setoption name Hash value -3",
        "setoption name OwnBook value true", "setoption name GaviotaTbCache value 3",
        "setoption name BookFile value none.dat", "setoption", "setoption name Ponder",
        "setoption name MultiPV value 3", "setoption name MultiPV value 1",
        "setoption name Move Overhead value 0", "go mate 2", "go mate 1 nodes 4000",
        "go depth 3 searchmoves e2e4 d7d5 zz a7a8q", "go searchmoves", "go movetime 30 mate 3",
        "go depth 3", "go nodes 3000", "go movetime 20", "go wtime 300 btime 200 winc 10",
        "go wtime 90 btime 90 movestogo 3", "go depth x", "go infinite", "go",
        "go ponder wtime 200 btime 200", "go movetime -5", "go wtime -100 btime -100",
        "position startpos", "position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8q",
        "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - moves a1a8", "position fen 4k3 w",
        "position fen 4k3/8/8/8/8/8/8/r3K3 b - -", "position startpos moves e2e4 e7e5 e1e2",
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 f8c5 e7e8q",
        "position startpos moves a2a4 b7b5 a4b5 a7a5 b5a6 z9z9",
    };
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::string script = "uci\n";
        int gos = 0;
        for (int i = 0; i < 150; ++i) {
            std::string line = lines[random() % (sizeof lines / sizeof lines[0])];
            if (random() % 10 == 0) {
                for (int n = static_cast<int>(random() % 300); n > 0; --n) {
                    char c = static_cast<char>(1 + random() % 255);
                    line += c == '\n' ? ' ' : c;
                }
            }
            gos += line.compare(0, 3, "go ") == 0 || line == "go" ? 1 : 0;
            script += line + "\n";
        }
        test::ScratchDir dir;
        test::RunResult run = test::run_with_deadline(dir.path(), script, 60000);
        ASSERT_TRUE(run.finished) << run.output.substr(run.output.size() - 2000);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
        const std::string dropped = "info string 64 lines already wait for the answer: go dropped\n";
        size_t lost = 0;
        for (size_t at = run.output.find(dropped); at != std::string::npos;
             at = run.output.find(dropped, at + 1)) {
            ++lost;
        }
        EXPECT_EQ(best_moves(run.output).size() + lost, static_cast<size_t>(gos));
    }
}

// "quit" during a search ends the run with no answer, also behind lines that wait for one.
TEST(UciQuitTest, QuitDuringASearchAnswersNothing) {
    struct Case {
        const char* go;
        const char* waiting;  // lines sent before the "quit"
    };
    const Case cases[] = {
        {"go infinite\n", ""},
        {"go depth 30\n", "position startpos moves e2e4\n"},
        {"go movetime 600000\n", "position startpos moves d2d4\ngo depth 5\nucinewgame\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go);
        test::ScratchDir dir;
        test::LiveEngine engine(dir.path());
        engine.send(std::string("uci\nposition startpos\n") + c.go);
        ASSERT_TRUE(engine.wait_for("info depth 3 "));
        engine.send(std::string(c.waiting) + "quit\n");
        int status = 0;
        ASSERT_TRUE(engine.wait_exit(10000, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(engine.output().find("bestmove"), std::string::npos) << engine.output();
    }
}

// Piped in at once, the lines of a GUI that does not wait for the answer: those that wait
// are kept in order up to the bound, and one past it is reported and dropped.
TEST(UciTest, LinesWaitingForTheAnswerAreKeptInOrderUpToABound) {
    std::string waiting = "position startpos moves e2e4\n";
    for (int i = 0; i < 61; ++i) {
        waiting += "position startpos moves d2d4\n";
    }
    waiting += "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo depth 2\n";
    const std::string out = uci_session("position startpos\ngo depth 30\n" + waiting +
                                        "position startpos\nisready\nstop\ngo depth 2\n");
    const std::string answered = answers(out);
    EXPECT_TRUE(std::regex_match(answered,
                                 std::regex("info string 64 lines already wait for the answer: "
                                            "position dropped\nreadyok\nbestmove \\S+( ponder "
                                            "\\S+)?\nbestmove a1a8\nbestmove a1a8\n")))
        << answered;
}

}  // namespace
