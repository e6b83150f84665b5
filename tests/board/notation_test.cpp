// Move text in both directions: typed and book input, coordinate text, this program's own
// algebraic notation with its disambiguation rule, and moves built from their squares.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

constexpr const char* EXD5     = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6";
constexpr const char* AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
constexpr const char* CASTLE_W = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
constexpr const char* CASTLE_B = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -";
// The pawn on e7 has an empty e8 ahead of it and nothing to capture, so the promotion piece is the
// one thing left open in its moves.
constexpr const char* PROMO    = "8/4P3/8/8/8/8/k7/4K3 w - -";
// Tests the two meanings of a small b. In "bb5" it must be the bishop, since the b2 pawn cannot
// reach b5; in "bc3" it must be the file, since the f1 bishop cannot reach c3.
constexpr const char* BISHOP_B = "4k3/8/8/8/8/2n5/1P6/4KB2 w - -";
// With the king on e2 both rooks see d1 along the first rank, so "Rd1" fits two moves.
constexpr const char* ROOKS    = "4k3/8/8/8/8/8/4K3/R6R w - -";
// The knight on d2 is pinned by the bishop on b4; the knight on g5 is free.
constexpr const char* PINNED = "4k3/8/8/6N1/1b6/8/3N4/4K3 w - -";
constexpr const char* EP_F6  = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6";
// Three rooks reach g3, two of them along the third rank; three queens reach e2, d1 sharing
// its file with d3 and its rank with f1.
constexpr const char* THREE_ROOKS  = "4k3/8/6R1/8/8/R6R/8/4K3 w - -";
constexpr const char* THREE_QUEENS = "7k/8/8/8/8/3Q4/8/3Q1Q1K w - -";

std::string squares_text(int sq) {
    if (sq < 0 || !on_board(sq)) {
        return "??";
    }
    // The braces build a string of two characters. File 4 and rank 3 become 'e' and '4'.
    return {static_cast<char>('a' + file_of(sq)), static_cast<char>('1' + rank_of(sq))};
}

// from, to and the promotion letter, whatever the flags say
std::string parsed_text(const Move& m) {
    std::string text = squares_text(m.from) + squares_text(m.to);
    // The piece code is used as an index: 2 gives Q, 5 gives N. The mask keeps it within 0 to 7,
    // and 7 is still inside the literal because it reaches the terminating zero.
    if (m.promotion != 0) {
        text += " KQRBNP"[m.promotion & 7];
    }
    return text;
}

std::string san_of(Engine& e, const Move& m) {
    char buf[16];
    e.move_to_san(m, buf);
    return buf;
}

// Compares the whole object, so the moving piece, the captured piece and the flags count as well
// as the squares. Use parsed_text where the flags may differ.
bool same_bytes(const Move& a, const Move& b) {
    return !std::memcmp(&a, &b, sizeof(Move));
}

}  // namespace

TEST(ParseMoveTest, ReadsTypedMoves) {
    // The reader takes the first move that fits and does not look at pins: "Ne4" in PINNED gives
    // the d2 knight, although that one may not move. A bare "e8" becomes a queen promotion, while
    // the coordinate text "e7e8" stays without a promotion piece.
    struct Case {
        const char* fen;
        const char* text;
        const char* expected;  // "" when no move may be read
    } cases[] = {
        {START_FEN,     "e2e4",  "e2e4"},
        {START_FEN,       "e4",  "e2e4"},
        {START_FEN,      "Nf3",  "g1f3"},
        {START_FEN,      "nf3",  "g1f3"},
        {START_FEN,     "Ngf3",  "g1f3"},
        {START_FEN,     "N1f3",  "g1f3"},
        {START_FEN,    "Ng1f3",  "g1f3"},
        {START_FEN,     "Nf3+",  "g1f3"},
        {START_FEN,    "e2-e4",  "e2e4"},
        {START_FEN, " e2 e4\n",  "e2e4"},
        {START_FEN,      "Ph3",  "h2h3"},
        {     EXD5,     "exd5",  "e4d5"},
        {     EXD5,      "ed5",  "e4d5"},
        {     EXD5,    "e4xd5",  "e4d5"},
        { AFTER_E4,       "e5",  "e7e5"},
        { AFTER_E4,      "Nf6",  "g8f6"},
        { CASTLE_W,      "O-O",  "e1g1"},
        { CASTLE_W,      "o-o",  "e1g1"},
        { CASTLE_W,      "0-0",  "e1g1"},
        { CASTLE_W,     "O-O+",  "e1g1"},
        { CASTLE_W,     "O-O#",  "e1g1"},
        { CASTLE_W,    "O-O-O",  "e1c1"},
        { CASTLE_W,    "0-0-0",  "e1c1"},
        { CASTLE_W,    "o-o-o",  "e1c1"},
        { CASTLE_B,      "O-O",  "e8g8"},
        { CASTLE_B,    "0-0-0",  "e8c8"},
        {    PROMO,     "e8=Q", "e7e8Q"},
        {    PROMO,     "e8=q", "e7e8Q"},
        {    PROMO,     "e8=N", "e7e8N"},
        {    PROMO,     "e8=b", "e7e8B"},
        {    PROMO,    "e8=Q+", "e7e8Q"},
        {    PROMO,       "e8", "e7e8Q"},
        {    PROMO,    "e7e8q", "e7e8Q"},
        {    PROMO,    "e7e8n", "e7e8N"},
        {    PROMO,     "e7e8",  "e7e8"},
        { BISHOP_B,      "bb5",  "f1b5"},
        { BISHOP_B,      "Bb5",  "f1b5"},
        { BISHOP_B,      "bc3",  "b2c3"},
        { BISHOP_B,     "bxc3",  "b2c3"},
        { BISHOP_B,       "b3",  "b2b3"},
        {    ROOKS,      "Rd1",  "a1d1"},
        {    ROOKS,     "Rhd1",  "h1d1"},
        {   PINNED,      "Ne4",  "d2e4"},
        {   PINNED,     "Nge4",  "g5e4"},
        {THREE_QUEENS, "Qd1e2",  "d1e2"},
        {THREE_QUEENS, "Qd3e2",  "d3e2"},
        {THREE_QUEENS,  "Qde2",  "d1e2"}, // the file alone: the first that fits
        {START_FEN,    "Ng3f3",  "g1f3"}, // no knight on g3: the file still counts
 // Refused: annotations, junk, no destination, or nothing that fits.
        {START_FEN,     "Nf3!",      ""},
        {START_FEN,     "e4??",      ""},
        {START_FEN,        "?",      ""},
        {START_FEN,        "x",      ""},
        {START_FEN,        "+",      ""},
        {START_FEN,       "dd",      ""},
        {START_FEN,      "zz9",      ""},
        {START_FEN,     "a9a1",      ""},
        {START_FEN,        "h",      ""},
        {START_FEN,         "",      ""},
        {START_FEN,        "=",      ""},
        {START_FEN,       "=Q",      ""},
        {START_FEN,       "e5",      ""},
        {START_FEN,      "Nd4",      ""},
        {START_FEN,      "Bb5",      ""},
        {    PROMO,      "e8Q",      ""},
        {    PROMO,     "e8=K",      ""},
        { BISHOP_B,      "Bc3",      ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " \"" + c.text + "\"");
        auto e = test::board_engine(c.fen);
        // Recognisable values in all six fields, so a refused text that still wrote to part of the
        // move would be noticed.
        const Move sentinel{1, 2, 3, 4, 5, 6};
        Move move     = sentinel;
        const bool ok = e->parse_move(c.text, move);
        if (c.expected[0] == '\0') {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(same_bytes(move, sentinel));
        } else {
            EXPECT_TRUE(ok);
            // Squares and promotion piece are compared, not the flags, which typed text does not
            // spell out.
            EXPECT_EQ(parsed_text(move), c.expected);
        }
    }
}

TEST(ParseMoveTest, RefusesOverlongText) {
    auto e = test::board_engine();
    // The text ends in a playable "e4", so a reader that looked at the end alone would accept it.
    // The length must lead to a refusal, and move has to stay empty.
    std::string text(4000, 'a');
    text += "e4";
    Move move;
    EXPECT_FALSE(e->parse_move(text.c_str(), move));
    EXPECT_TRUE(is_empty_move(move));
}

TEST(MoveTextTest, WritesCoordinates) {
    struct Case {
        const char* fen;
        const char* move;
    } cases[] = {
        {START_FEN,  "e2e4"},
        {    PROMO, "e7e8N"},
        {    PROMO, "e7e8Q"},
        { CASTLE_W,  "e1c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        auto e = test::board_engine(c.fen);
        char buf[8];
        Engine::move_to_text(test::find_move(*e, c.move), buf);
        EXPECT_STREQ(buf, c.move);
    }
    char buf[8];
    // An empty move has zero for both squares, and 0 is a1. The text alone therefore does not tell
    // that there is no move; callers check with is_empty_move first.
    Engine::move_to_text(Move{}, buf);
    EXPECT_STREQ(buf, "a1a1");
}

// A rival is another piece of the same kind that reaches the target. The rank is written unless a
// rival shares it, then the file, and both if rivals share both. With knights on b1 and f3 the
// move is N1d2, and with b1 and f1 it is Nbd2. The d1 queen shares its file with d3 and its rank
// with f1, so it needs Qd1e2.
TEST(SanTest, WritesThisProgramsNotation) {
    struct Case {
        const char* fen;
        const char* move;
        // The promotion letter is lower case here, as in "e8=q", while move_to_text writes
        // "e7e8Q". parse_move takes both forms.
        const char* san;
    } cases[] = {
        {                       START_FEN,  "g1f3",     "Nf3"},
        {                       START_FEN,  "e2e4",      "e4"},
        { "4k3/8/8/8/8/5N2/8/1N2K3 w - -",  "b1d2",    "N1d2"},
        {  "4k3/8/8/8/8/8/8/1N2KN2 w - -",  "b1d2",    "Nbd2"},
        {  "4k3/8/8/8/8/8/8/1N2KN2 w - -",  "f1d2",    "Nfd2"},
        {"4k3/8/8/8/8/8/3r4/1N2KN2 w - -",  "b1d2",   "Nbxd2"},
        {                           ROOKS,  "a1d1",    "Rad1"},
        {                           ROOKS,  "h1d1",    "Rhd1"},
        {   "4k3/8/8/R7/8/8/4K3/R7 w - -",  "a1a3",    "R1a3"},
        {   "4k3/8/8/R7/8/8/4K3/R7 w - -",  "a5a3",    "R5a3"},
        { "4k3/8/8/8/8/8/4K3/R2N3R w - -",  "a1c1",     "Rc1"}, // h1 is blocked by d1
        {                          PINNED,  "g5e4",    "N5e4"}, // pins are not considered
        {                     THREE_ROOKS,  "h3g3",    "Rhg3"},
        {                     THREE_ROOKS,  "a3g3",    "Rag3"},
        {                     THREE_ROOKS,  "g6g3",    "R6g3"},
        {                    THREE_QUEENS,  "d1e2",   "Qd1e2"},
        {                    THREE_QUEENS,  "d3e2",    "Q3e2"},
        {                    THREE_QUEENS,  "f1e2",    "Qfe2"},
        {                           PROMO, "e7e8Q",    "e8=q"},
        {                           PROMO, "e7e8N",    "e8=n"},
        { "3r1k2/4P3/8/8/8/8/8/4K3 w - -", "e7d8Q", "exd8=q+"},
        {    "4k3/8/8/8/8/8/8/R3K3 w - -",  "a1a8",    "Ra8+"},
        { "6k1/5ppp/8/8/8/8/8/R3K3 w - -",  "a1a8",    "Ra8#"},
        {                        CASTLE_W,  "e1g1",     "O-O"},
        {                        CASTLE_W,  "e1c1",   "O-O-O"},
        {                        CASTLE_B,  "e8c8",   "O-O-O"},
        {                            EXD5,  "e4d5",    "exd5"},
        {                           EP_F6,  "e5f6",    "exf6"},
        {   "4k3/8/8/8/8/8/3r4/4K3 w - -",  "e1d2",    "Kxd2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        auto e = test::board_engine(c.fen);
        char fen_before[128];
        e->get_fen(fen_before);
        const uint64_t key = e->hash_key;
        EXPECT_EQ(san_of(*e, test::find_move(*e, c.move)), c.san);
        char fen_after[128];
        e->get_fen(fen_after);
        // The check and mate marks depend on the position after the move, yet writing the text
        // must leave the board, the key and both ply counters as they were.
        EXPECT_STREQ(fen_after, fen_before);
        EXPECT_EQ(e->hash_key, key);
        EXPECT_EQ(e->game_ply, 0);
        EXPECT_EQ(e->ply, 0);
    }
    auto e = test::board_engine();
    // An empty move gives an empty text here, unlike the coordinate text, which reads a1a1.
    EXPECT_EQ(san_of(*e, Move{}), "");
}

TEST(MoveFromSquaresTest, BuildsMoveFromBoard) {
    struct Case {
        const char* fen;
        int from, to, promotion;
        // The fields are from, to, promotion, moving piece, captured piece and flags. In the flags
        // 0x10 marks a pawn move, 0x01 a capture, 0x04 en passant, 0x08 a double step, 0x20 a
        // promotion and 0x02 castling, so the en-passant case is 0x10 + 0x04 + 0x01 = 0x15. The
        // captured piece is a pawn there although the target square is empty.
        Move expected;
    } cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6",0x44, 0x53,0,      {0x44, 0x53, 0, PAWN, PAWN, 0x15}                                                     },
        {                       CASTLE_W, 0x04, 0x06,     0,         {0x04, 0x06, 0, KING, 0, 0x02}},
        {                      START_FEN, 0x14, 0x34,     0,         {0x14, 0x34, 0, PAWN, 0, 0x18}},
        {                      START_FEN, 0x06, 0x25,     0,       {0x06, 0x25, 0, KNIGHT, 0, 0x00}},
        {                          PROMO, 0x64, 0x74, QUEEN,     {0x64, 0x74, QUEEN, PAWN, 0, 0x30}},
        {                          PROMO, 0x64, 0x74,     0,         {0x64, 0x74, 0, PAWN, 0, 0x10}},
        {"3r1k2/4P3/8/8/8/8/8/4K3 w - -",
         0x64, 0x73,
         KNIGHT, {0x64, 0x73, KNIGHT, PAWN, ROOK, 0x31}                                            },
        {                      START_FEN, 0x14, 0x14,     0,                                     {}},
        {                      START_FEN,   -1, 0x14,     0,                                     {}},
        {                      START_FEN, 0x14,  120,     0,                                     {}},
        {                      START_FEN, 0x14,  127,     0,                                     {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + std::to_string(c.from) + "-" +
                     std::to_string(c.to));
        // The last four cases must give an empty move: equal squares, or a square off the board.
        // 120 and 127 are below 128 but off the board all the same, since 120 is 16 * 7 + 8 and
        // files end at 7.
        auto e = test::board_engine(c.fen);
        EXPECT_TRUE(same_bytes(e->move_from_squares(c.from, c.to, c.promotion), c.expected));
    }
}

// Every legal move of these positions and of the positions one move later must survive the
// trips through its texts and its squares unchanged.
TEST(NotationTest, LegalMovesRoundTripThroughTextSanAndSquares) {
    const char* fens[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        EP_F6,
        PINNED,
        THREE_ROOKS,
        THREE_QUEENS,
    };
    // Counts the moves that passed through the whole loop body, so that the test cannot succeed on
    // empty move lists.
    int checked      = 0;
    auto round_trips = [&checked](Engine& e) {
        Move list[MAX_MOVES];
        int count = 0;
        e.generate_legal_moves(list, count);
        for (int i = 0; i < count; ++i) {
            const Move& m         = list[i];
            // The text must name one move even to a reader that ignores pins. In PINNED a plain
            // "Ne4" would be read as the d2 knight, so g5e4 has to be written N5e4 to come back as
            // itself.
            const std::string san = san_of(e, m);
            char text[8];
            Engine::move_to_text(m, text);
            SCOPED_TRACE(std::string(text) + " " + san);
            Move parsed;
            // A failed ASSERT returns from the lambda, not from the test, so the remaining
            // positions are still tried.
            ASSERT_TRUE(e.parse_move(san.c_str(), parsed));
            EXPECT_TRUE(same_bytes(parsed, m));
            Move coord;
            ASSERT_TRUE(e.parse_move(text, coord));
            // Coordinate text is held to the squares and promotion piece alone, while the SAN trip
            // above and the trip through the squares below must match in each byte.
            EXPECT_EQ(parsed_text(coord), parsed_text(m));
            EXPECT_TRUE(same_bytes(e.move_from_squares(m.from, m.to, m.promotion), m));
            ++checked;
        }
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        auto e = test::board_engine(fen);
        round_trips(*e);
        Move list[MAX_MOVES];
        int count = 0;
        e->generate_legal_moves(list, count);
        for (int i = 0; i < count; ++i) {
            // Carries the check one move further, into positions that follow from captures,
            // promotions, castling and double steps. The move is taken back before the next one,
            // because the list belongs to the position above.
            e->play_move(list[i]);
            round_trips(*e);
            e->take_back();
        }
    }
    EXPECT_GT(checked, 5000);
}

// Chess960 castling in SAN both ways, with its check and mate marks, and as the king onto its
// own rook; a king move to the rook's square by name (Kh1) is no castling.
TEST(SanTest, Chess960CastlingByNameAndAsKingOntoRook) {
    struct Case {
        const char* fen;
        const char* text;  // as typed
        // In the first case the king goes from b1 to c1 and the rook from a1 to d1, where it gives
        // mate along the d file: c7, c8, e7 and e8 are held by Black's own pieces and d7 is
        // attacked.
        const char* move;  // the move it is, king onto rook for castling; "" for none
        const char* san;
    } cases[] = {
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w Q -",   "O-O-O", "b1a1", "O-O-O#"},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w Q -",    "b1a1", "b1a1", "O-O-O#"},
        {      "3k4/8/8/8/8/8/8/R2K4 w Q -", "O-O-O+", "d1a1", "O-O-O+"},
        {     "4k3/8/8/8/8/8/8/5KR1 w K -",     "O-O", "f1g1",    "O-O"},
        {     "4k3/8/8/8/8/8/8/5KR1 w K -",     "Kg1",     "",       ""},
        {     "4k3/8/8/8/8/8/8/5KR1 w K -",   "O-O-O",     "",       ""},
        {     "6kr/8/8/8/8/8/8/4K3 b k -",      "0-0", "g8h8",    "O-O"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.text);
        auto e     = test::chess960_engine(c.fen);
        // An empty move is the sign of refusal here, so text stays "" and matches the empty
        // expectation. "Kg1" is refused because g1 holds White's own rook, and "O-O-O" because
        // White has no rook on that side.
        const Move m = e->read_user_move(c.text);
        char text[8] = "";
        if (!is_empty_move(m)) {
            Engine::move_to_text(m, text);
        }
        EXPECT_STREQ(text, c.move);
        if (!is_empty_move(m)) {
            EXPECT_EQ(m.flags, MOVE_CASTLE);
            EXPECT_EQ(san_of(*e, m), c.san);
        }
    }
}
