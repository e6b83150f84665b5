// FEN in and out, the board diagram, and the edit mode driven through standard input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

std::string fen_of(const Engine& e) {
    char out[100];
    e.get_fen(out);
    return out;
}

std::string diagram_of(const Engine& e) {
    char* text   = nullptr;
    size_t size  = 0;
    FILE* stream = open_memstream(&text, &size);
    e.display_board(stream);
    fclose(stream);
    std::string result(text, size);
    free(text);
    return result;
}

// Puts a text on descriptor 0 for the object's lifetime, as a GUI's pipe would.
class StdinFeed {
public:
    explicit StdinFeed(const std::string& text) {
        char name[]  = "/tmp/velkoran-stdin-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        lseek(fd, 0, SEEK_SET);
        unlink(name);
        saved = dup(0);
        dup2(fd, 0);
        close(fd);
    }
    ~StdinFeed() {
        dup2(saved, 0);
        close(saved);
    }
    StdinFeed(const StdinFeed&)            = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

private:
    int saved = -1;
};

// Runs the edit dialogue on the given lines and returns what it printed.
std::string edit(Engine& e, const std::string& lines) {
    StdinFeed feed(lines);
    test::StdoutCapture capture;
    e.edit_board();
    return capture.text();
}

}  // namespace

TEST(FenTest, RoundTrips) {
    struct Case {
        const char* fen;
        const char* written;
    };
    // clang-format off
    const Case cases[] = {
        {START_FEN, START_FEN},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3"},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - -"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 12 40", "r3k2r/8/8/8/8/8/8/R3K2R b Kq -"},
        {"8/8/8/8/8/8/8/8 b - -", "8/8/8/8/8/8/8/8 b - -"},
        {"rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 2",
         "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6"},
        // Other letters stand for an empty square; lower-case side letters read as upper case.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNx W KQkq -",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq -"},
        {"4k3/8/8/8/8/8/8/4K3", "4k3/8/8/8/8/8/8/4K3 b - -"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::board_engine(c.fen);
        EXPECT_EQ(fen_of(*e), c.written);
        EXPECT_TRUE(e->check_position());
    }
}

// Chess960: KQkq for the outermost rook on that side, file letters for any rook; written back
// in X-FEN, a letter only where KQkq would name another rook.
TEST(FenTest, Chess960CastlingFieldsInBothForms) {
    struct Case {
        const char* fen;
        const char* written;
    };
    // clang-format off
    const Case cases[] = {
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -",
         "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq -"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha -", START_FEN},
        {START_FEN, START_FEN},
        {"2r1k3/8/8/8/8/8/8/R1R1K3 w Cq -", "2r1k3/8/8/8/8/8/8/R1R1K3 w Cq -"},
        {"2r1k3/8/8/8/8/8/8/R1R1K3 w Ac -", "2r1k3/8/8/8/8/8/8/R1R1K3 w Qq -"},
        {"1r2kr2/8/8/8/8/8/8/1R2KR2 b Bf -", "1r2kr2/8/8/8/8/8/8/1R2KR2 b Qk -"},
        {"4k3/8/8/8/8/8/8/R3K1RR w GA -", "4k3/8/8/8/8/8/8/R3K1RR w GQ -"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::chess960_engine(c.fen);
        EXPECT_STREQ(e->castling_problem, "");
        EXPECT_EQ(fen_of(*e), c.written);
        EXPECT_TRUE(e->check_position());
        auto again = test::chess960_engine(c.written);
        EXPECT_EQ(again->hash_key, e->hash_key);
        EXPECT_EQ(again->castle_rights, e->castle_rights);
        EXPECT_TRUE(std::equal(again->castling.rook_home, again->castling.rook_home + 4,
                               e->castling.rook_home));
    }
}

TEST(FenTest, Chess960RightWithoutItsPiecesIsRefusedWithTheReason) {
    struct Case {
        const char* fen;
        const char* problem;
    };
    // clang-format off
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w K -",    "castling right K: no white rook on the h side of the king"},
        {"4k3/8/8/8/8/8/8/R3K3 b q -",   "castling right q: no black rook on the a side of the king"},
        {"4k3/8/8/8/8/8/4K3/7R w H -",   "castling right H: the white king is not on its first rank"},
        {"4k3/8/8/8/8/8/8/4K2R w G -",   "castling right G: no white rook on g1"},
        {"4k3/8/8/8/8/8/8/4K2R w E -",   "castling right E: no white rook on e1"},
        {"4k3/8/8/8/8/8/8/4K2R w Hh -",  "castling right h: no black rook on h8"},
        {"4k3/8/8/8/8/8/8/4K1RR w GH -", "castling right H: white has a right on that side already"},
        {"4k3/8/8/8/8/8/8/4K2R w Kx -",  "castling rights are KQkq or file letters, not x"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::chess960_engine(c.fen);
        EXPECT_STREQ(e->castling_problem, c.problem);
    }
}

TEST(FenTest, EnPassantFieldSetsSquareAndKeyTerm) {
    auto with_ep = test::board_engine("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    auto without = test::board_engine("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    EXPECT_EQ(with_ep->ep_square, 0x24);
    EXPECT_EQ(with_ep->hash_key, without->hash_key ^ ZOBRIST_EP[4]);
    EXPECT_EQ(without->ep_square, 0);
}

TEST(FenTest, MalformedFieldsStayInsideTheBoard) {
    struct Case {
        const char* fen;
        const char* written;
        const char* printed;
    };
    // An overfull rank complains, skips one character and goes on with the next rank; on the
    // last rank the skipped character was its last, so the side field starts at the blank and
    // reads as black. Punctuation and the digits 0 and 9 count for nothing; an en-passant
    // field that is no square counts as none.
    // clang-format off
    const Case cases[] = {
        {"4k3r/8/8/8/8/8/8/4K3 w - -",   "4k3/8/8/8/8/8/8/4K3 w - -", "BAD FEN!\n"},
        {"4k3/8/8/8/8/8/8/4K3r w - -",   "4k3/8/8/8/8/8/8/4K3 b - -", "BAD FEN!\n"},
        {"4k3/8/8/8/8/8/8/4K3 w - - ;,.", "4k3/8/8/8/8/8/8/4K3 w - -", ""},
        {"4k3/8/8/,.;8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - -", ""},
        {"9/8/8/8/8/8/8/4K3 w - -",      "8/8/8/8/8/8/8/4K3 w - -",   ""},
        {"0k6/8/8/8/8/8/8/4K3 w - -",    "k7/8/8/8/8/8/8/4K3 w - -",  ""},
        {"4k3/8/8/8/8/8/8/4K3 w - z9",   "4k3/8/8/8/8/8/8/4K3 w - -", ""},
        {"4k3/8/8/8/8/8/8/4K3 w - e",    "4k3/8/8/8/8/8/8/4K3 w - -", ""},
        {"4k3/8/8/8/8/8/8/4K3 w - i3",   "4k3/8/8/8/8/8/8/4K3 w - -", ""},
        {"",                             "8/8/8/8/8/8/8/8 b - -",     ""},
        {"4k3/8/8/8/8/8/8/4K3 w",        "4k3/8/8/8/8/8/8/4K3 w - -", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::board_engine();
        test::StdoutCapture capture;
        e->set_fen(c.fen);
        EXPECT_EQ(capture.text(), c.printed);
        if (c.written != nullptr) {
            EXPECT_EQ(fen_of(*e), c.written);
        }
        EXPECT_TRUE(e->check_position());
    }
}

TEST(FenTest, StartDiagramByteForByte) {
    auto e = test::board_engine();
    EXPECT_EQ(diagram_of(*e), test::START_DIAGRAM);
}

TEST(EditBoardTest, CastlingRightsFromKingsAndRooksAtHome) {
    struct Case {
        const char* lines;
        const char* fen;
    };
    // clang-format off
    const Case cases[] = {
        {"#\nKe1\nRh1\nc\nKe8\n.\n", "4k3/8/8/8/8/8/8/4K2R w K -"},
        {"#\nKe1\nRa1\nRh1\nc\nke8\nra8\nrh8\n.\n", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"},
        // Lower-case letters place the same pieces; the colour only changes with "c".
        {"#\nka4\nqd1\nC\nKh8\nph7\n.\n", "7k/7p/8/8/K7/8/8/3Q4 w - -"},
        // "x" empties a square, other letters leave it alone.
        {"xa1\nxb1\nzc1\n.\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/2BQKBNR w Kkq -"},
        // The end of input ends the dialogue like ".".
        {"#\nKe1\nc\nKe8\nRa8", "r3k3/8/8/8/8/8/8/4K3 w q -"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto e                    = test::board_engine();
        const std::string printed = edit(*e, c.lines);
        EXPECT_EQ(fen_of(*e), c.fen);
        EXPECT_TRUE(e->check_position());
        EXPECT_EQ(printed, diagram_of(*e));
    }
}

TEST(EditBoardTest, ClearingKeepsTheSideToMove) {
    auto e = test::board_engine("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    // Placing starts with the side to move's colour: black here.
    edit(*e, "#\nKe8\nc\nKe1\n.\n");
    EXPECT_EQ(fen_of(*e), "4k3/8/8/8/8/8/8/4K3 b - -");
}

// A bad square ends the dialogue without a diagram: the placements stay, and so do the
// castling rights and the en-passant square that the pieces still allow.
TEST(EditBoardTest, IllegalLocationKeepsPlacementsMadeSoFar) {
    struct Case {
        const char* before;
        const char* lines;
        const char* fen;
    };
    const char* sicilian = "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6";
    // clang-format off
    const Case cases[] = {
        {START_FEN, "#\nKe1\nc\nKe8\nQi1\nQd1\n.\n", "4k3/8/8/8/8/8/8/4K3 w - -"},
        {sicilian, "xh1\nxg1\nNh3\nQz9\n", "rnbqkbnr/pp1ppppp/8/2pP4/8/7N/PPP1PPPP/RNBQKB2 w Qkq c6"},
        {sicilian, "xc5\nQa0\n", "rnbqkbnr/pp1ppppp/8/3P4/8/8/PPP1PPPP/RNBQKBNR w KQkq -"},
        {sicilian, "c\nxe8\nKf8\nKi8\n", "rnbq1knr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQ c6"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto e = test::board_engine(c.before);
        EXPECT_EQ(edit(*e, c.lines), "Illegal Location!\n");
        EXPECT_EQ(fen_of(*e), c.fen);
        EXPECT_TRUE(e->check_position());
    }
    // The rest of the input is left for the command loop.
    auto e = test::board_engine();
    StdinFeed feed("Qe9\nPa2\n");
    {
        test::StdoutCapture capture;
        e->edit_board();
    }
    char rest[260];
    EXPECT_EQ(read_line(rest, sizeof rest), 3);
    EXPECT_EQ(std::string(rest), "Pa2");
}

TEST(EditBoardTest, BadLocationsAreRefused) {
    // Files past "p" would wrap round to the next rank of the 0x88 board.
    const char* const lines[] = {"Pi1\n", "Pa9\n", "Pa0\n", "P\n",        "Pa\n",
                                 "\n",    "Px1\n", "Pq8\n", "P\xe1\xb1\n"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto e = test::board_engine();
        EXPECT_EQ(edit(*e, std::string("xa2\n") + line + "xb2\n"), "Illegal Location!\n");
        EXPECT_EQ(fen_of(*e), "rnbqkbnr/pppppppp/8/8/8/8/1PPPPPPP/RNBQKBNR w KQkq -");
    }
}

TEST(EditBoardTest, UnplayableResultRestoresThePreviousPosition) {
    struct Case {
        const char* lines;
        const char* printed;  // before the diagram, which only "." and the end of input show
        bool diagram;
    };
    // clang-format off
    const Case cases[] = {
        {"#\nKe1\n.\n", "Illegal position: black must have exactly one king\n", true},
        {"#\nKe1\nPa8\nc\nKe8\n.\n", "Illegal position: a pawn stands on the first or last rank\n",
         true},
        {"#\nKe1\nRe2\nc\nKe8\nQz9\n",
         "Illegal Location!\nIllegal position: the side not to move is in check\n", false},
        {"#\nKx1\n", "Illegal Location!\nIllegal position: white must have exactly one king\n",
         false},
    };
    // clang-format on
    const char* before = "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto e                    = test::board_engine(before);
        const std::string printed = edit(*e, c.lines);
        EXPECT_EQ(printed, c.printed + (c.diagram ? diagram_of(*e) : ""));
        EXPECT_EQ(fen_of(*e), before);
        EXPECT_TRUE(e->check_position());
    }
    // A playable board after the end of input.
    auto e                    = test::board_engine(before);
    const std::string printed = edit(*e, "#\nKe1\nc\nKe8\n");
    EXPECT_EQ(printed, diagram_of(*e));
}
