// Chess960 as the GUIs and the console meet it: xboard's "variant fischerandom" with its
// Shredder-FENs and O-O castling, UCI_Chess960 with castling as the king onto its rook, and
// the console's start positions by number.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

using test::session;

// The start-up block ends with the first prompt; what follows is the session's own.
std::string after_start(const std::string& out) {
    const std::string prompt = "WHITE<1>: ";
    const size_t at          = out.find(prompt);
    return at == std::string::npos ? out : out.substr(at + prompt.size());
}

struct Case {
    const char* name;
    const char* input;
    const char* expected;
};

void expect_sessions(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(after_start(session(c.input)), c.expected);
    }
}

// A long castling that mates: Kb1 and Ra1 castle to Kc1 and Rd1 against Kd8 boxed in by its
// own rooks and pawns.
constexpr const char MATE_BY_CASTLING[] = "2rkr3/2p1p3/8/8/8/8/8/RK6 w Q -";

}  // namespace

TEST(Chess960Test, XboardFischerandom) {
    expect_sessions({
        {"the engine castles as O-O-O",
         "xboard\nnew\nvariant fischerandom\nsetboard 2rkr3/2p1p3/8/8/8/8/8/RK6 w A -\nsd 2\n"
         "nopost\ngo\n",
         "\nmove O-O-O\n1-0 {White mates}\n"},
        {"the GUI's O-O-O and king onto rook, Shredder-FEN written back in X-FEN",
         "xboard\nnew\nvariant fischerandom\nforce\nsetboard 2rkr3/2p1p3/8/8/8/8/8/RK6 w A -\n"
         "O-O-O\nfen\nsetboard 2rkr3/2p1p3/8/8/8/8/8/RK6 w Q -\nb1a1\n"
         "setboard bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1\nfen\nquit\n",
         "\n1-0 {White mates}\n2rkr3/2p1p3/8/8/8/8/8/2KR4 b - -\n1-0 {White mates}\n"
         "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -\nShare and enjoy!\n"},
        {"a right without its rook is refused with the reason",
         "xboard\nnew\nvariant fischerandom\nforce\nsetboard 4k3/8/8/8/8/8/8/4K2R w G -\nfen\n",
         "\nIllegal position: castling right G: no white rook on g1\n"
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"new returns to standard castling, variant fischerandom leaves it",
         "xboard\nnew\nvariant fischerandom\nnew\nforce\nsetboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq -\n"
         "e1h1\nvariant fischerandom\ne1h1\nfen\nvariant crazyhouse\n",
         "\nError (unknown command): e1h1\nr3k2r/8/8/8/8/8/8/R4RK1 b kq -\n"
         "Error (unsupported variant): variant crazyhouse\n"},
    });
}

// With UCI_Chess960 on, castling goes as the king onto its own rook, from a Chess960 FEN and
// from the standard start alike; off, that is no move, and file letters are no castling field.
TEST(Chess960Test, UciChess960) {
    const std::string on = session(
        "uci\nsetoption name UCI_Chess960 value true\n"
        "position fen 2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1\ngo depth 1\n"
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1\n"
        "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1 e8a8\ngo perft 1\n"
        "position fen 4k3/8/8/8/8/8/8/4K2R w G - 0 1\n");
    EXPECT_NE(on.find("\noption name UCI_Chess960 type check default false\nuciok\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("\nbestmove b1a1\n"), std::string::npos) << on;
    EXPECT_NE(on.find("\nf1f8: 1\n"), std::string::npos) << on;
    EXPECT_NE(on.find("\nNodes searched: 24\n"), std::string::npos) << on;
    const size_t message = on.find("info string");
    EXPECT_EQ(on.substr(message), "info string bad FEN: castling right G: no white rook on g1\n");

    const std::string off =
        session("uci\nposition fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1\n"
                "position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1\n");
    EXPECT_EQ(off.substr(off.find("info string")),
              "info string illegal move e1h1\n"
              "info string bad FEN: castling must be - or letters of KQkq\n");
}

// The console's start positions by number (518 is the standard one), its SAN castling, and a
// FEN that only Chess960 can read starting a Chess960 game.
TEST(Chess960Test, ConsoleStartPositionsAndCastling) {
    expect_sessions({
        {"start positions by number",
         "chess960 0\nchess960 518\nchess960 959\nchess960 960\nchess960 x\nquit\n",
         "Chess960 start position 0: bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq -\n"
         "WHITE<1>: Chess960 start position 518: "
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
         "WHITE<1>: Chess960 start position 959: "
         "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq -\n"
         "WHITE<1>: Error (chess960 needs a start position from 0 to 959): chess960 960\n"
         "WHITE<1>: Error (chess960 needs a start position from 0 to 959): chess960 x\n"
         "WHITE<1>: Share and enjoy!\n"},
        {"a Shredder-FEN starts a Chess960 game; O-O-O and king onto rook",
         "force\nsetboard 2rkr3/2p1p3/8/8/8/8/8/RK6 w A -\nfen\nO-O-O\nundo\nb1a1\nquit\n",
         "WHITE<1>: WHITE<1>: 2rkr3/2p1p3/8/8/8/8/8/RK6 w Q -\nWHITE<1>: 1-0 {White mates}\n"
         "BLACK<1>: WHITE<1>: 1-0 {White mates}\nBLACK<1>: Share and enjoy!\n"},
    });
    const std::string random = after_start(session("chess960\n"));
    EXPECT_TRUE(std::regex_match(
        random, std::regex("Chess960 start position [0-9]+: [bnqkr]{8}/pppppppp/8/8/8/8/"
                           "PPPPPPPP/[BNQKR]{8} w KQkq -\nWHITE<1>: ")))
        << random;
}
