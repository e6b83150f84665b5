// The position layer: Zobrist values, the derived state of a fresh position, list order,
// the consistency check itself, and the guards against unplayable positions.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Pins down the state an engine derives from a FEN: hash keys, counters, piece lists, king
// squares, castling rights and the en passant square. Apart from the check of the random tables,
// each test builds its own engine through test::board_engine, may change it by method calls or
// direct writes, and compares it with values worked out by hand or with the verdict of
// check_position. Squares are numbered file + 16 x rank, so e8 is 4 + 16 x 7 = 116, and the
// indexes between two ranks belong to no square.
constexpr int A1 = 0, B1 = 1, C1 = 2, D1 = 3, E1 = 4, F1 = 5, G1 = 6, H1 = 7;
constexpr int E8 = 116;

// Follows the next links alone, so the result shows the list's own order. An empty list gives an
// empty vector; a list linked into a ring would never end.
std::vector<int> list_squares(const Engine& e, int side, int type) {
    std::vector<int> squares;
    for (const PieceNode* n = e.piece_list[side][type]; n != nullptr; n = n->next) {
        squares.push_back(n->square);
    }
    return squares;
}

// Expects a file letter a to h and a rank digit 1 to 8 and checks neither: "e3" gives 4 + 16 x 2 =
// 36, or 0x24.
int square(const char* name) {
    return (name[0] - 'a') + 16 * (name[1] - '1');
}

std::vector<int> squares(std::initializer_list<const char*> names) {
    std::vector<int> out;
    for (const char* n : names) {
        out.push_back(square(n));
    }
    return out;
}

}  // namespace

// Book records are filed under hash_key, so other table values would no longer match the records
// in saved books. The literals pin a few entries of each table, and the start key ties them to a
// whole position.
TEST(ZobristTest, FixedValuesAndStartKey) {
    EXPECT_EQ(ZOBRIST_PIECE[A1][ROOK][WHITE], 0xfc3b0f3bf7620267ULL);
    EXPECT_EQ(ZOBRIST_PIECE[E1][KING][WHITE], 0x5a9616354e82d40aULL);
    EXPECT_EQ(ZOBRIST_PIECE[E8][KING][BLACK], 0xefb25d97464bbac4ULL);
    EXPECT_EQ(ZOBRIST_EP[0], 0x691ff0fe173166d1ULL);
    EXPECT_EQ(ZOBRIST_CASTLE[0], 0x1acfc1c33a776c55ULL);
    EXPECT_EQ(ZOBRIST_CASTLE[15], 0x3036c8524b6c27c2ULL);
    auto e = test::board_engine();
    EXPECT_EQ(e->hash_key, START_POSITION_KEY);
}

// Equal values would cancel each other under XOR and a zero would leave the key as it was, so
// different positions could share a key. The set drops duplicates while `used` counts each call;
// the two agree only if no value came twice.
TEST(ZobristTest, UsedValuesAreDistinctAndNonZero) {
    std::set<uint64_t> seen;
    size_t used = 0;
    auto add    = [&](uint64_t v) {
        EXPECT_NE(v, 0u);
        seen.insert(v);
        ++used;
    };
    for (int sq = 0; sq < 128; ++sq) {
        // With on_board in the loop condition, the inner loop ends at once for an index off the
        // board, so unused entries are not counted.
        for (int type = KING; type <= PAWN && on_board(sq); ++type) {
            add(ZOBRIST_PIECE[sq][type][WHITE]);
            add(ZOBRIST_PIECE[sq][type][BLACK]);
        }
    }
    for (uint64_t v : ZOBRIST_EP) {
        add(v);
    }
    for (uint64_t v : ZOBRIST_CASTLE) {
        add(v);
    }
    // 64 squares x 12 pieces + 8 en passant files + 16 castling combinations = 792. Without this
    // line a loop that skipped entries would still pass the next one.
    EXPECT_EQ(used, 64u * 12 + 8 + 16);
    EXPECT_EQ(seen.size(), used);
}

TEST(PositionTest, StartPositionDerivedState) {
    auto e         = test::board_engine();
    uint64_t pawns = 0;
    for (int file = 0; file < 8; ++file) {
        // 16 + file is the second rank and 96 + file the seventh. pawn_key holds these pawn terms
        // and nothing else: no kings, castling or en passant.
        pawns ^= ZOBRIST_PIECE[16 + file][PAWN][WHITE] ^ ZOBRIST_PIECE[96 + file][PAWN][BLACK];
    }
    EXPECT_EQ(e->pawn_key, pawns);
    // One bit a square: 16 bits at each end for the 32 men, and zeros for the four empty ranks
    // between them.
    EXPECT_EQ(e->occupied, 0xffff00000000ffffULL);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(e->material[side], 4075);
        EXPECT_EQ(e->piece_units[side], 31);
        EXPECT_EQ(e->pawn_count[side], 8);
        EXPECT_EQ(e->piece_types[side], 31u);
        // Indexed by piece type. Entry 0 stands for no piece and must stay at 0; the last entry is
        // the eight pawns.
        const int expected_count[7] = {0, 1, 1, 2, 2, 2, 8};
        for (int type = 0; type < 7; ++type) {
            EXPECT_EQ(e->piece_count[side][type], expected_count[type]);
        }
    }
    EXPECT_EQ(e->king_square(WHITE), E1);
    EXPECT_EQ(e->king_square(BLACK), E8);
    EXPECT_TRUE(e->check_position());
}

TEST(PositionTest, ListsFollowInsertAfterHeadOrder) {
    auto e = test::board_engine();
    // A new node goes behind the head. With the files taken from a to h, a2 becomes the head, b2
    // goes second, c2 then pushes b2 to third place, and so on until the list reads a2, h2, g2
    // down to b2.
    EXPECT_EQ(list_squares(*e, WHITE, PAWN),
              squares({"a2", "h2", "g2", "f2", "e2", "d2", "c2", "b2"}));
    EXPECT_EQ(list_squares(*e, BLACK, PAWN),
              squares({"a7", "h7", "g7", "f7", "e7", "d7", "c7", "b7"}));
    EXPECT_EQ(list_squares(*e, WHITE, KNIGHT), squares({"b1", "g1"}));
    EXPECT_EQ(list_squares(*e, WHITE, ROOK), squares({"a1", "h1"}));

    // Removing the head promotes the second node; a returning node goes second.
    PieceNode* a2 = e->board[square("a2")];
    e->list_remove(a2);
    // list_remove blanks the node's type and side. Both must be set again before list_insert,
    // which is handed nothing but the node and needs them to pick the list.
    EXPECT_EQ(a2->type, NO_PIECE);
    EXPECT_EQ(a2->side, NO_SIDE);
    EXPECT_EQ(list_squares(*e, WHITE, PAWN).front(), square("h2"));
    a2->type = PAWN;
    a2->side = WHITE;
    e->list_insert(a2);
    EXPECT_EQ(list_squares(*e, WHITE, PAWN),
              squares({"h2", "a2", "g2", "f2", "e2", "d2", "c2", "b2"}));
    // Into an empty list a node comes as the head.
    PieceNode* queen = e->board[D1];
    e->list_remove(queen);
    EXPECT_EQ(e->piece_list[WHITE][QUEEN], nullptr);
    queen->type = QUEEN;
    queen->side = WHITE;
    e->list_insert(queen);
    EXPECT_EQ(list_squares(*e, WHITE, QUEEN), std::vector<int>{D1});
}

// Without castling rights the key still contains ZOBRIST_CASTLE[0], so code that builds a key may
// not skip the term. The side to move has no term: positions that differ only there share a key,
// and a change of side_to_move leaves check_position content.
TEST(PositionTest, KeyIgnoresSideToMoveButNotCastleZero) {
    auto white = test::board_engine("4k3/8/8/8/8/8/8/4K3 w - -");
    auto black = test::board_engine("4k3/8/8/8/8/8/8/4K3 b - -");
    const uint64_t expected =
        ZOBRIST_PIECE[E1][KING][WHITE] ^ ZOBRIST_PIECE[E8][KING][BLACK] ^ ZOBRIST_CASTLE[0];
    EXPECT_EQ(white->hash_key, expected);
    EXPECT_EQ(black->hash_key, expected);
    white->side_to_move = BLACK;
    EXPECT_EQ(white->hash_key, expected);
    EXPECT_TRUE(white->check_position());
}

TEST(PositionTest, SetEpSquareSwapsKeyTerms) {
    auto e               = test::board_engine();
    const uint64_t start = e->hash_key;
    e->set_ep_square(square("e3"));
    EXPECT_EQ(e->hash_key, start ^ ZOBRIST_EP[4]);
    e->set_ep_square(square("d6"));
    // The old term has to come out as the new one goes in, or the key would hold ZOBRIST_EP[4] and
    // ZOBRIST_EP[3] together. The index is the file: e is 4, d is 3.
    EXPECT_EQ(e->hash_key, start ^ ZOBRIST_EP[3]);
    EXPECT_TRUE(e->check_position());
    // 0 means no en passant square. That is unambiguous, since a1 can never be one, and it has no
    // key term, so the key returns to its first value.
    e->set_ep_square(0);
    EXPECT_EQ(e->hash_key, start);
    EXPECT_EQ(e->ep_square, 0);
}

TEST(PositionTest, KingSquareOffBoardWithoutKing) {
    auto e = test::board_engine("8/8/8/8/8/8/8/4K3 w - -");
    EXPECT_EQ(e->king_square(WHITE), E1);
    // -1 is no valid board index, so a caller has to test for it before looking up the square.
    // king_attacked reports a side without a king as attacked.
    EXPECT_EQ(e->king_square(BLACK), -1);
    EXPECT_TRUE(e->king_attacked(BLACK));
}

// The check must notice each kind of drift, or the tests that lean on it prove nothing.
TEST(PositionTest, CheckPositionCatchesEveryKindOfDrift) {
    // Each case breaks one thing in a start position, so check_position must compare every one of
    // these counters, key terms and links by itself. With castle_rights set to 7, for example, the
    // key still carries the term for 15. The lambdas capture nothing, which lets them convert to a
    // plain function pointer.
    struct Case {
        const char* what;
        void (*corrupt)(Engine&);
    };
    // clang-format off
    const Case cases[] = {
        {"material", [](Engine& e) { e.material[BLACK] -= 100; }},
        {"pawn count", [](Engine& e) { e.pawn_count[WHITE] = 7; }},
        {"piece units", [](Engine& e) { e.piece_units[WHITE] = 30; }},
        {"piece count", [](Engine& e) { e.piece_count[BLACK][KNIGHT] = 1; }},
        {"piece types", [](Engine& e) { e.piece_types[WHITE] = 15; }},
        {"occupied", [](Engine& e) { e.occupied ^= 1; }},
        {"hash key", [](Engine& e) { e.hash_key ^= 1; }},
        {"pawn key", [](Engine& e) { e.pawn_key ^= 1; }},
        {"castle term", [](Engine& e) { e.castle_rights = 7; }},
        {"ep term", [](Engine& e) { e.ep_square = 0x24; }},
        {"node square", [](Engine& e) { e.board[B1]->square = C1; }},
        {"node type", [](Engine& e) { e.board[G1]->type = BISHOP; }},
        {"empty node side", [](Engine& e) { e.board[0x44]->side = WHITE; }},
        {"shared node", [](Engine& e) { e.board[0x44] = e.board[0x45]; }},
        {"unlisted piece", [](Engine& e) { e.piece_list[WHITE][ROOK]->next = nullptr; }},
        {"broken back link", [](Engine& e) { e.piece_list[BLACK][PAWN]->next->prev = nullptr; }},
        {"cycle", [](Engine& e) {
             // White's knight list is b1, g1, so head->next is the tail. Pointing it back at the
             // head leaves no null to stop at, and check_position must still return false instead
             // of walking for ever.
             PieceNode* head = e.piece_list[WHITE][KNIGHT];
             head->next->next = head;
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = test::board_engine();
        // Shows that the untouched engine passes, so the failure below can come only from the
        // corruption.
        ASSERT_TRUE(e->check_position());
        c.corrupt(*e);
        EXPECT_FALSE(e->check_position());
    }
}

TEST(PositionTest, CheckPositionKeepsListOrder) {
    auto e        = test::board_engine();
    PieceNode* a2 = e->board[square("a2")];
    // Taking a2 out and putting it back gives h2, a2, g2 and so on, an order that filing the pawns
    // afresh from a to h would not give. A check that rebuilt the lists would be noticed here.
    e->list_remove(a2);
    a2->type = PAWN;
    a2->side = WHITE;
    e->list_insert(a2);
    const std::vector<int> before = list_squares(*e, WHITE, PAWN);
    EXPECT_TRUE(e->check_position());
    EXPECT_EQ(list_squares(*e, WHITE, PAWN), before);
}

TEST(PositionTest, PositionProblemNamesUnplayableBoards) {
    // position_problem returns null for a playable board and a text otherwise. Pieces beyond one
    // queen and two rooks, bishops or knights count as promoted, and promoted pieces plus pawns
    // may not exceed 8: five rooks and five bishops are 3 + 3 promoted, so two pawns fit and three
    // do not.
    struct Case {
        const char* fen;
        bool playable;
    };
    // clang-format off
    const Case cases[] = {
        {START_FEN, true},
        {"4k3/8/8/8/8/8/8/4K3 w - -", true},
        {"8/8/8/8/8/8/8/4K3 w - -", false},                        // no black king
        {"4k3/8/8/8/8/8/8/8 b - -", false},                        // no white king
        {"4k3/8/8/8/8/8/8/3KK3 w - -", false},                     // two kings
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", true},
        {"4k3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ -", true},
        {"4k3/8/8/8/8/N7/PPPPPPPP/RNBQKBNR w - -", false},         // 17 men
        {"4k3/8/8/8/8/8/QQQQQQQQ/QQQQKQQQ b - -", false},          // 15 queens
        {"4k3/8/8/8/8/8/QQQQQQQQ/1Q2K3 b - -", true},              // 9 queens: 8 promoted
        {"4k3/8/8/8/8/8/QQQQQQQQ/QQ2K3 b - -", false},             // 10 queens
        {"4k3/8/8/8/8/8/PP6/QQQQKQQQ b - -", true},                // 6 promoted + 2 pawns
        {"4k3/8/8/8/8/8/PPP5/QQQQKQQQ b - -", false},              // 6 promoted + 3 pawns
        {"4k3/8/8/8/8/PPP5/RRRRRBBB/BB2K3 b - -", false},          // 3 + 3 promoted + 3 pawns
        {"4k3/8/8/8/8/PP6/RRRRRBBB/BB2K3 b - -", true},            // 3 + 3 promoted + 2 pawns
        {"4k3/8/8/8/8/1NNN4/PPPPPPP1/4K3 w - -", true},            // 7 pawns + 1 extra knight
        {"4k3/8/8/8/8/1NNN4/PPPPPPPP/4K3 w - -", false},           // 8 pawns + 1 extra knight
        {"4k3/8/8/8/8/8/8/P3K3 w - -", false},                     // pawn on the first rank
        {"p3k3/8/8/8/8/8/8/4K3 w - -", false},                     // pawn on the last rank
        {"4k3/8/8/8/8/8/8/4R2K w - -", false},                     // black in check, white moves
        {"4k3/8/8/8/8/8/8/4R2K b - -", true},                      // the side to move in check
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e              = test::board_engine(c.fen);
        const char* problem = e->position_problem();
        // If a playable board is refused, the failure message shows the reason that was given.
        EXPECT_EQ(problem == nullptr, c.playable) << (problem ? problem : "");
    }
}

TEST(PositionTest, DropUnplayableRightsKeepsOnlyWhatThePiecesAllow) {
    struct Case {
        const char* fen;
        // Bits 1 and 2 are White's king side and queen side, 4 and 8 Black's. A right needs its
        // king and its own rook on their home squares: with the white rook on g1 instead of h1, 2
        // + 4 + 8 = 14 remains.
        int rights;
        // The expected square, or 0 if dropped. d6 is 3 + 16 x 5 = 0x53; it is kept with White to
        // move, the square empty and a black pawn on d5. For Black the rule is mirrored: d3, 0x23,
        // with a white pawn on d4.
        int ep;
    };
    // clang-format off
    const Case cases[] = {
        {START_FEN, 15, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 15, 0},
        {"r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq -", 2 | 4 | 8, 0},    // rook off h1
        {"r3k2r/8/8/8/8/8/8/1R2K2R w KQkq -", 1 | 4 | 8, 0},    // rook off a1
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -", 4 | 8, 0},         // king off e1
        {"r3k2r/8/8/8/8/8/8/R3K2r w KQkq -", 2 | 4 | 8, 0},     // the h1 rook is black
        {"1r2k2r/8/8/8/8/8/8/R3K2R b KQkq -", 1 | 2 | 4, 0},
        {"r3k1r1/8/8/8/8/8/8/R3K2R b KQkq -", 1 | 2 | 8, 0},
        {"r2k3r/8/8/8/8/8/8/R3K2R b KQkq -", 1 | 2, 0},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", 0, 0x53},             // real: black pawn d5
        {"4k3/8/8/3pP3/8/8/8/4K3 b - d6", 0, 0},                // wrong side to move
        {"4k3/8/8/4P3/8/8/8/4K3 w - d6", 0, 0},                 // no pawn pushed past it
        {"4k3/8/3p4/3pP3/8/8/8/4K3 w - d6", 0, 0},              // square occupied
        {"4k3/8/8/3PP3/8/8/8/4K3 w - d6", 0, 0},                // own pawn in front
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3", 0, 0x23},             // real: white pawn d4
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d4", 0, 0},                // wrong rank
        {"4k3/8/8/8/3Pp3/8/8/4K3 w - d3", 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::board_engine(c.fen);
        e->drop_unplayable_rights();
        EXPECT_EQ(e->castle_rights, c.rights);
        EXPECT_EQ(e->ep_square, c.ep);
        // Dropped rights must leave the key as well. If only the two fields changed, their old
        // terms would stay in hash_key and this check would fail.
        EXPECT_TRUE(e->check_position());
    }
}
