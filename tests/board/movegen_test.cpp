// Move generation order, attack tests, castling safety and the validity test of stored moves.
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "board/attack_test.h"
#include "tests/support/test_support.h"

namespace {

// Checks the move generators, the attack tests and the check of stored moves, partly against fixed
// tables and partly against a slow reference. Moves are turned into short texts so that whole
// lists, order included, can be compared at once. The random-play tests step through games from
// varied positions and compare the engine's answers with ones found by playing the move or by
// walking outwards over the board array. The random seeds are fixed, so a failing position comes
// up again on the next run.
int sq(const char* name) {
    return (name[0] - 'a') + 16 * (name[1] - '1');
}

std::string square_name(int s) {
    return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

// "e7e8q", "e1g1"...: enough to compare orders.
std::string text(const Move& m) {
    std::string t = square_name(m.from) + square_name(m.to);
    if (m.promotion != 0) {
        // The promotion type is the index into the letters, so their order has to follow the piece
        // type numbers: index 2 gives q, index 5 gives n.
        t += " kqrbnp"[m.promotion];
    }
    return t;
}

std::vector<std::string> texts(const Move* list, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(text(list[i]));
    }
    return out;
}

// A push that promotes to a queen is listed here too, though nothing is taken; the other three
// push promotions come from noncaptures.
std::vector<std::string> captures(const Engine& e) {
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_captures(list, count);
    return texts(list, count);
}

std::vector<std::string> noncaptures(const Engine& e) {
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_noncaptures(list, count);
    return texts(list, count);
}

bool contains(const std::vector<std::string>& moves, const std::string& move) {
    return std::find(moves.begin(), moves.end(), move) != moves.end();
}

// The attack question answered the slow way, by walking from the target outwards.
bool attacked_by_walking(const Engine& e, int side, int target) {
    auto holds = [&](int s, int type) {
        return on_board(s) && e.board[s]->side == side && e.board[s]->type == type;
    };
    // Capture steps run from the pawn to its target, so the search goes backwards: with White's
    // +17, a target on d8 (115) looks at c7 (98).
    for (int step : PAWN_CAPTURE_STEPS[side]) {
        if (holds(target - step, PAWN)) {
            return true;
        }
    }
    for (int step : KNIGHT_STEPS) {
        if (holds(target + step, KNIGHT)) {
            return true;
        }
    }
    // The first four directions are the straight lines, the last four the diagonals. A king is
    // looked for only one step away, while the slide goes on over empty squares and stops on the
    // first piece or beyond the edge, where holds answers no.
    for (int d = 0; d < 8; ++d) {
        const int step = DIRECTIONS[d];
        if (holds(target + step, KING)) {
            return true;
        }
        int s = target + step;
        while (on_board(s) && e.board[s]->type == NO_PIECE) {
            s += step;
        }
        if (holds(s, QUEEN) || holds(s, d < 4 ? ROOK : BISHOP)) {
            return true;
        }
    }
    return false;
}

// Start points with castling rights, a pin, pawns about to promote and en passant open to each
// colour, so the tests that loop over them meet the special moves early.
const char* const VARIED_POSITIONS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6",
    "4k3/8/8/8/3Pp3/8/8/4K3 b - d3",
};

}  // namespace

// Pawns come in list order, a first and then h back to b, which is what adding each one behind the
// head gives. A pawn's single step precedes its double step, and the knights follow the pawns.
TEST(MovegenTest, StartPositionOrder) {
    auto e = test::board_engine();
    EXPECT_TRUE(captures(*e).empty());
    const std::vector<std::string> expected = {
        "a2a3", "a2a4", "h2h3", "h2h4", "g2g3", "g2g4", "f2f3", "f2f4", "e2e3", "e2e4",
        "d2d3", "d2d4", "c2c3", "c2c4", "b2b3", "b2b4", "b1a3", "b1c3", "g1f3", "g1h3"};
    EXPECT_EQ(noncaptures(*e), expected);
}

// For each capture square the order is queen, knight, rook, bishop. A push to c8 is split: the
// queen is in the capture list, after the real captures, and the other three open the quiet list.
TEST(MovegenTest, PromotionOrder) {
    auto e = test::board_engine("1r1n3k/2P5/8/8/8/8/8/K7 w - -");
    // White's first capture step (+17) leads to d8.
    EXPECT_EQ(captures(*e), (std::vector<std::string>{"c7d8q", "c7d8n", "c7d8r", "c7d8b", "c7b8q",
                                                      "c7b8n", "c7b8r", "c7b8b", "c7c8q"}));
    const std::vector<std::string> quiet = noncaptures(*e);
    ASSERT_GE(quiet.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(quiet.begin(), quiet.begin() + 3),
              (std::vector<std::string>{"c7c8n", "c7c8r", "c7c8b"}));
    // Black promotes downwards: the first capture step leads to b1.
    auto b                               = test::board_engine("k7/8/8/8/8/8/2p5/1R1N3K b - -");
    const std::vector<std::string> black = captures(*b);
    ASSERT_GE(black.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(black.begin(), black.begin() + 9),
              (std::vector<std::string>{"c2b1q", "c2b1n", "c2b1r", "c2b1b", "c2d1q", "c2d1n",
                                        "c2d1r", "c2d1b", "c2c1q"}));
}

TEST(MovegenTest, FlagBytesByKind) {
    struct Case {
        const char* fen;
        const char* move;
        // The flags add up from single bits: pawn 0x10, double push 0x08, en passant 0x04,
        // castling 0x02, capture 0x01 and promotion 0x20. En passant on d6 gives 0x10 + 0x04 +
        // 0x01 = 0x15, and a capturing promotion 0x10 + 0x20 + 0x01 = 0x31.
        int piece, captured, flags;
    };
    // clang-format off
    const Case cases[] = {
        {START_FEN, "g1f3", KNIGHT, 0, 0x00},
        {START_FEN, "e2e3", PAWN, 0, 0x10},
        {START_FEN, "e2e4", PAWN, 0, 0x18},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", PAWN, PAWN, 0x11},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", PAWN, PAWN, 0x15},
        {"4k3/8/8/3n4/8/8/8/3RK3 w - -", "d1d5", ROOK, KNIGHT, 0x01},
        {"4k3/8/8/8/8/8/8/4K2R w K -", "e1g1", KING, 0, 0x02},
        {"1r2k3/P7/8/8/8/8/8/4K3 w - -", "a7a8q", PAWN, 0, 0x30},
        {"1r2k3/P7/8/8/8/8/8/4K3 w - -", "a7a8n", PAWN, 0, 0x30},
        {"1r2k3/P7/8/8/8/8/8/4K3 w - -", "a7b8r", PAWN, ROOK, 0x31},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        auto e = test::board_engine(c.fen);
        Move list[MAX_MOVES];
        int count = 0;
        e->generate_captures(list, count);
        e->generate_noncaptures(list, count);
        int found = 0;
        for (int i = 0; i < count; ++i) {
            if (text(list[i]) == c.move) {
                ++found;
                EXPECT_EQ(list[i].piece, c.piece);
                EXPECT_EQ(list[i].captured, c.captured);
                EXPECT_EQ(list[i].flags, c.flags);
            }
        }
        // The two lists must hold the move once between them; a queen promotion by push put in
        // both would give 2.
        EXPECT_EQ(found, 1);
    }
}

TEST(MovegenTest, EnPassantOnlyBesideThePushedPawnWhileSet) {
    // After d7-d5: the e5 pawn may take, the b5 pawn on the same rank may not.
    const char* fen = "4k3/8/8/1P1pP3/8/8/8/4K3 w - d6";
    auto e          = test::board_engine(fen);
    EXPECT_EQ(captures(*e), std::vector<std::string>{"e5d6"});
    auto gone = test::board_engine("4k3/8/8/1P1pP3/8/8/8/4K3 w - -");
    EXPECT_TRUE(captures(*gone).empty());
    // Black takes towards the c-file pawn that moved, not the e-file one.
    auto one = test::board_engine("4k3/8/8/8/2PpP3/8/8/4K3 b - c3");
    EXPECT_EQ(captures(*one), std::vector<std::string>{"d4c3"});
    // Pawns on both sides may take, in pawn-list order.
    auto both = test::board_engine("4k3/8/8/8/2pPp3/8/8/4K3 b - d3");
    EXPECT_EQ(captures(*both), (std::vector<std::string>{"c4d3", "e4d3"}));
}

// Castling needs the right, empty squares between king and rook, and no attack on the king's
// start, path or goal. The b-file square shows the difference: the rook crosses it, so it must be
// empty, but the king does not, so an attack there is allowed.
TEST(MovegenTest, CastlingRefusedThroughAttackOrOccupancy) {
    struct Case {
        const char* fen;
        bool short_castle;
        bool long_castle;
    };
    // clang-format off
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", true, true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - -", false, false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Q -", false, true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w K -", true, false},
        {"r3k2r/8/8/8/8/8/8/R3KB1R w KQ -", false, true},       // f1 occupied
        {"r3k2r/8/8/8/8/8/8/R3K1NR w KQ -", false, true},       // g1 occupied
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQ -", true, false},       // b1 occupied
        {"r3k2r/8/8/8/8/8/8/R1B1K2R w KQ -", true, false},      // c1 occupied
        {"r3k2r/8/8/8/8/8/8/R2QK2R w KQ -", true, false},       // d1 occupied
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQ - ", true, true},
        {"r3k2r/8/8/8/8/8/4q3/R3K2R w KQ -", false, false},     // in check
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQ -", false, true},      // f1 attacked
        {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQ -", false, true},      // g1 attacked
        {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQ -", true, false},      // d1 attacked
        {"r3k2r/8/8/8/8/8/2r5/R3K2R w KQ -", true, false},      // c1 attacked
        {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQ -", true, true},       // b1 attacked: no matter
        {"r3k2r/8/8/8/8/8/7r/R3K2R w KQ -", true, true},        // h1 rook attacked
        {"r3k2r/8/8/8/8/8/8/R3K2R b kq -", true, true},
        {"r3k1nr/8/8/8/8/8/8/R3K2R b kq -", false, true},
        {"rn2k2r/8/8/8/8/8/8/R3K2R b kq -", true, false},
        {"r3k2r/1R6/8/8/8/8/8/4K3 b kq -", true, true},        // b8 attacked: no matter
        {"r3k2r/8/8/8/8/8/8/4KR2 b kq -", false, true},         // f8 attacked
        {"r3k2r/8/8/8/8/8/8/3RK3 b kq -", true, false},         // d8 attacked
        {"r3k2r/8/8/8/8/8/8/4R1K1 b kq -", false, false},       // in check
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e                               = test::board_engine(c.fen);
        const std::vector<std::string> quiet = noncaptures(*e);
        const bool white                     = e->side_to_move == WHITE;
        const std::string short_move         = white ? "e1g1" : "e8g8";
        const std::string long_move          = white ? "e1c1" : "e8c8";
        EXPECT_EQ(contains(quiet, short_move), c.short_castle);
        EXPECT_EQ(contains(quiet, long_move), c.long_castle);
        if (c.short_castle && c.long_castle) {
            EXPECT_EQ(quiet[0], short_move);  // short first, both before anything else
            EXPECT_EQ(quiet[1], long_move);
        }
        // The validity test agrees with the generator.
        Move m{};
        // e1 is 4 and e8 is 4 + 7 * 16 = 116. Castling is stored as the king's two-file step, so
        // +2 is short and -2 long for either colour.
        m.from  = static_cast<int8_t>(white ? 4 : 116);
        m.piece = KING;
        m.flags = MOVE_CASTLE;
        m.to    = static_cast<int8_t>(m.from + 2);
        EXPECT_EQ(e->is_move_valid(m), c.short_castle);
        m.to = static_cast<int8_t>(m.from - 2);
        EXPECT_EQ(e->is_move_valid(m), c.long_castle);
    }
}

// A stored move may be tried in a position other than the one it was generated in. The rows pair
// moves that fit the position with ones that fail on some point, such as the piece, the victim,
// the path or a lost right.
TEST(MovegenTest, IsMoveValidRechecksWhatThePositionCanChange) {
    auto make = [](const char* from, const char* to, int piece, int captured, int flags) {
        Move m{};
        m.from     = static_cast<int8_t>(sq(from));
        // The name is not checked: i3 becomes 8 + 2 * 16 = 40, an index off the board, which the
        // last row relies on.
        m.to       = static_cast<int8_t>(sq(to));
        m.piece    = static_cast<int8_t>(piece);
        m.captured = static_cast<int8_t>(captured);
        m.flags    = static_cast<int8_t>(flags);
        return m;
    };
    struct Case {
        const char* what;
        const char* fen;
        Move move;
        bool valid;
    };
    // The rows with this position depend on its layout: the bishop on e2 reaches a6 through empty
    // d3, c4 and b5, the rook on a1 is shut in by its own pawn on a2, f5 is empty, and f7 holds a
    // pawn, so a knight as victim there is out of date.
    const char* kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    // clang-format off
    const Case cases[] = {
        {"quiet knight", START_FEN, make("g1", "f3", KNIGHT, 0, 0), true},
        {"piece replaced", START_FEN, make("g1", "f3", BISHOP, 0, 0), false},
        {"wrong side", START_FEN, make("g8", "f6", KNIGHT, 0, 0), false},
        {"empty origin", START_FEN, make("e4", "e5", PAWN, 0, MOVE_PAWN), false},
        {"same squares", START_FEN, make("g1", "g1", KNIGHT, 0, 0), false},
        {"destination taken", START_FEN, make("g1", "e2", KNIGHT, 0, 0), false},
        {"pawn push", START_FEN, make("e2", "e3", PAWN, 0, MOVE_PAWN), true},
        {"double push", START_FEN, make("e2", "e4", PAWN, 0, MOVE_PAWN | MOVE_DOUBLE_PUSH), true},
        {"double push blocked", "4k3/8/8/8/8/4n3/4P3/4K3 w - -",
         make("e2", "e4", PAWN, 0, MOVE_PAWN | MOVE_DOUBLE_PUSH), false},
        {"slider path blocked", START_FEN, make("f1", "c4", BISHOP, 0, 0), false},
        {"slider path open", kiwipete, make("e2", "a6", BISHOP, BISHOP, MOVE_CAPTURE), true},
        {"slider capture open", kiwipete, make("f3", "f6", QUEEN, KNIGHT, MOVE_CAPTURE), true},
        {"slider capture blocked", kiwipete, make("a1", "a6", ROOK, BISHOP, MOVE_CAPTURE), false},
        {"victim gone", kiwipete, make("f3", "f5", QUEEN, PAWN, MOVE_CAPTURE), false},
        {"victim changed", kiwipete, make("e5", "f7", KNIGHT, KNIGHT, MOVE_CAPTURE), false},
        {"knight capture", kiwipete, make("e5", "f7", KNIGHT, PAWN, MOVE_CAPTURE), true},
        {"knight quiet", kiwipete, make("e5", "d3", KNIGHT, 0, 0), true},
        {"own piece as victim", kiwipete, make("c3", "e4", KNIGHT, PAWN, MOVE_CAPTURE), false},
        {"capture of a king", "4k3/8/8/8/8/8/8/4R1K1 w - -",
         make("e1", "e8", ROOK, KING, MOVE_CAPTURE), false},
        {"queen quiet", kiwipete, make("f3", "h5", QUEEN, 0, 0), true},
        {"rook quiet", kiwipete, make("a1", "c1", ROOK, 0, 0), true},
        {"rook through the king", kiwipete, make("a1", "f1", ROOK, 0, 0), false},
        {"en passant while set", "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
         make("e5", "d6", PAWN, PAWN, MOVE_PAWN | MOVE_CAPTURE | MOVE_EN_PASSANT), true},
        {"en passant after it lapsed", "4k3/8/8/3pP3/8/8/8/4K3 w - -",
         make("e5", "d6", PAWN, PAWN, MOVE_PAWN | MOVE_CAPTURE | MOVE_EN_PASSANT), false},
        {"castling right lost", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq -",
         make("e1", "g1", KING, 0, MOVE_CASTLE), false},
        {"castling to a wrong square", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",
         make("e1", "f1", KING, 0, MOVE_CASTLE), false},
        {"off-board destination", START_FEN, make("g1", "i3", KNIGHT, 0, 0), false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = test::board_engine(c.fen);
        EXPECT_EQ(e->is_move_valid(c.move), c.valid);
    }
}

// Valid does not mean legal. In the third position b5b6 uncovers the rook on h5 against the king
// on a5, yet the move has to pass; king safety is tested elsewhere.
TEST(MovegenTest, GeneratedMovesAreValid) {
    for (const char* fen : VARIED_POSITIONS) {
        SCOPED_TRACE(fen);
        auto e = test::board_engine(fen);
        Move list[MAX_MOVES];
        int count = 0;
        e->generate_captures(list, count);
        e->generate_noncaptures(list, count);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(text(list[i]));
            EXPECT_TRUE(e->is_move_valid(list[i]));
        }
    }
}

TEST(MovegenTest, IsAttackedAgreesWithWalkingTheBoard) {
    auto e = test::board_engine();
    // These off-board squares must count as attacked: -1 lies before a1, 0x08 just beyond h1 and
    // 0x78 just beyond h8.
    EXPECT_TRUE(e->is_attacked(WHITE, -1));
    EXPECT_TRUE(e->is_attacked(BLACK, 0x08));
    EXPECT_TRUE(e->is_attacked(WHITE, 0x78));
    // Every square of many positions reached by random play, for both sides.
    std::mt19937 random(12345);
    int checked = 0;
    for (const char* fen : VARIED_POSITIONS) {
        auto g = test::board_engine(fen);
        for (int step = 0; step < 40; ++step) {
            for (int s = 0; s < 120; ++s) {
                if (!on_board(s)) {
                    continue;
                }
                for (int side = 0; side < 2; ++side) {
                    ASSERT_EQ(g->is_attacked(side, s), attacked_by_walking(*g, side, s))
                        << fen << " step " << step << " side " << side << " " << square_name(s);
                    ++checked;
                }
            }
            Move list[MAX_MOVES];
            int count = 0;
            g->generate_legal_moves(list, count);
            // Mate or stalemate ends this game; without the break, random() % count would divide
            // by zero.
            if (count == 0) {
                break;
            }
            g->play_move(list[random() % count]);
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST(MovegenTest, LegalMovesKeepOrderAndDropSelfChecks) {
    for (const char* fen : VARIED_POSITIONS) {
        SCOPED_TRACE(fen);
        auto e = test::board_engine(fen);
        Move all[MAX_MOVES];
        int all_count = 0;
        e->generate_captures(all, all_count);
        e->generate_noncaptures(all, all_count);
        std::vector<std::string> expected;
        for (int i = 0; i < all_count; ++i) {
            e->make_move(all[i]);
            // make_move does not pass the turn, so side_to_move is still the mover: its king is
            // looked up, and side_to_move ^ 1 is the attacker.
            if (!attacked_by_walking(*e, e->side_to_move ^ 1, e->king_square(e->side_to_move))) {
                expected.push_back(text(all[i]));
            }
            e->unmake_move(all[i]);
        }
        Move legal[MAX_MOVES];
        int count = 0;
        e->generate_legal_moves(legal, count);
        EXPECT_EQ(texts(legal, count), expected);
        EXPECT_TRUE(e->check_position());
    }
    // Pinned pieces and a king in check.
    auto pinned = test::board_engine("4k3/4r3/8/8/8/8/4B3/4K3 w - -");
    Move list[MAX_MOVES];
    int count = 0;
    pinned->generate_legal_moves(list, count);
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(list[i].piece, BISHOP);
    }
    EXPECT_EQ(count, 4);  // d1, f1, d2, f2
}

// The legal list of positions reached by random play (crowded ones, checks of every kind
// among them) is the pseudo-legal list with each move played and the king looked at. A
// second engine plays every move, so the piece lists that making captures and promotions
// reorders, and with them the order of later lists, must come out the same.
TEST(MovegenTest, LegalMovesAgreeWithPlayingEachMoveOnRandomPositions) {
    std::vector<const char*> fens(std::begin(VARIED_POSITIONS), std::end(VARIED_POSITIONS));
    fens.insert(fens.end(), {
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3",                  // en passant takes the checker
        "4k3/8/8/8/1b6/8/3P4/r3K2R w K -",                // double check
        "2rr2k1/1q1b1ppp/1n2pb2/3p4/3P4/1N2PB2/1Q1B1PPP/2RR2K1 w - -",
        "1q1rr1k1/1bq2ppp/1n3b2/3N4/3n4/1B3B2/1PQ1QPPP/1R1RR1K1 w - -",
        "r1b1k2r/ppqn1ppp/2pbpn2/3p4/2PP4/2NBPN2/PPQ2PPP/R1B1K2R w KQkq -",
    });
    std::mt19937 random(20261220);
    int positions = 0;
    int in_check  = 0;
    for (const char* fen : fens) {
        // The random stream runs on from game to game, so the twelve games from one start can go
        // different ways. The limit is 13 * 12 * 60 = 9360 positions, reached only if no game ends
        // early.
        for (int game = 0; game < 12; ++game) {
            auto e         = test::board_engine(fen);
            auto reference = test::board_engine(fen);
            for (int step = 0; step < 60; ++step) {
                Move all[MAX_MOVES];
                int all_count = 0;
                reference->generate_captures(all, all_count);
                reference->generate_noncaptures(all, all_count);
                std::vector<std::string> expected;
                for (int i = 0; i < all_count; ++i) {
                    reference->make_move(all[i]);
                    const int king = reference->king_square(reference->side_to_move);
                    if (!attacked_by_walking(*reference, reference->side_to_move ^ 1, king)) {
                        expected.push_back(text(all[i]));
                    }
                    reference->unmake_move(all[i]);
                }
                Move legal[MAX_MOVES];
                int count = 0;
                // The test has not made the trial moves on this engine as it has on the reference,
                // so the generator must leave the piece lists in the order that making and
                // unmaking them would. If it did not, a later step could show the same moves in
                // another order.
                e->generate_legal_moves(legal, count);
                char position[128];
                e->get_fen(position);
                ASSERT_EQ(texts(legal, count), expected) << position;
                ++positions;
                in_check += e->king_attacked(e->side_to_move) ? 1 : 0;
                // Breaks after the comparison, so an empty legal list is checked too.
                if (count == 0) {
                    break;
                }
                // The move comes from e's list and is played on both engines, which keeps the two
                // games on the same position.
                const Move move = legal[random() % count];
                e->play_move(move);
                reference->play_move(move);
            }
        }
    }
    // Enough checks that every kind of evasion was met.
    EXPECT_GT(positions, 5000);
    EXPECT_GT(in_check, 300);
}

// The attack tests that judge a move without playing it answer as playing it does: the
// mover's king left attacked, and the check flag the record gives the reply, which the quick
// check pre-test never misses; and outside check no move that the pin lines let through
// leaves the king attacked.
TEST(MovegenTest, UnplayedMoveTestsAgreeWithPlayingOnRandomPositions) {
    std::mt19937 random(4242);
    int judged   = 0;
    int checks   = 0;
    int unpinned = 0;
    for (const char* fen : VARIED_POSITIONS) {
        for (int game = 0; game < 20; ++game) {
            auto e = test::board_engine(fen);
            for (int step = 0; step < 60; ++step) {
                Move all[MAX_MOVES];
                int count = 0;
                e->generate_captures(all, count);
                e->generate_noncaptures(all, count);
                const int side      = e->side_to_move;
                const bool in_check = e->king_attacked(side);
                // Both masks are worked out once, before the loop. They hold for each move in it
                // because take_back restores the position.
                const uint64_t pins        = pin_lines(*e, side);
                const uint64_t discoveries = pin_lines(*e, side ^ 1);
                for (int i = 0; i < count; ++i) {
                    const Move move = all[i];
                    if ((move.flags & MOVE_CASTLE) != 0 || move.captured == KING) {
                        continue;
                    }
                    const bool exposes = move_exposes_king(*e, side, move);
                    // Outside check a move pin_lines passes over never exposes the king.
                    if (!in_check && move.piece != KING && (move.flags & MOVE_EN_PASSANT) == 0 &&
                        (pins >> SQ64[move.from] & 1) == 0) {
                        ASSERT_FALSE(exposes) << text(move);
                        ++unpinned;
                    }
                    const bool checks_king = move_gives_check(*e, side, move);
                    if (checks_king) {
                        // This goes one way only: the quick test may say yes to a move that gives
                        // no check, but a no to a checking move would lose a check.
                        ASSERT_TRUE(may_give_check(*e, side, move, discoveries)) << text(move);
                    }
                    e->play_move(move);
                    char position[128];
                    e->get_fen(position);
                    // side was saved before the move, since playing it has changed side_to_move.
                    ASSERT_EQ(exposes, e->king_attacked(side)) << position << " " << text(move);
                    ASSERT_EQ(checks_king, e->history[e->game_ply].in_check != 0)
                        << position << " " << text(move);
                    e->take_back();
                    ++judged;
                    checks += checks_king ? 1 : 0;
                }
                // The game goes on from a legal list, because all can also hold moves that leave
                // the king attacked.
                Move legal[MAX_MOVES];
                int legal_count = 0;
                e->generate_legal_moves(legal, legal_count);
                if (legal_count == 0) {
                    break;
                }
                e->play_move(legal[random() % legal_count]);
            }
        }
    }
    // These floors keep the test from passing when too few moves were judged, gave check or were
    // passed over by the pin lines.
    EXPECT_GT(judged, 100000);
    EXPECT_GT(checks, 1000);
    EXPECT_GT(unpinned, 50000);
}

TEST(MovegenTest, ListsNeverOverflow) {
    // Far more moves than any game can reach; the appends stop at the list's end.
    auto e =
        test::board_engine("QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/3k4/8/QQQQQQQQ/QQQQQQQQ/QQQQKQQQ w - -");
    Move list[MAX_MOVES + 1];
    // The list has one slot more than the generators may use. A marker in it shows whether an
    // append went past MAX_MOVES.
    list[MAX_MOVES].from = 99;
    // Not reset between the two calls, so the second has to respect the space the first has used.
    int count            = 0;
    e->generate_captures(list, count);
    e->generate_noncaptures(list, count);
    EXPECT_LE(count, MAX_MOVES);
    EXPECT_EQ(list[MAX_MOVES].from, 99);
}
