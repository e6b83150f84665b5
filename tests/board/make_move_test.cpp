// Make and unmake: the exact incremental changes of each kind of move, and complete
// restoration over walks through varied positions.
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Board index from a square name, file + 16 * rank: "e4" gives 4 + 16 * 3 = 52, or 0x34. The name
// is not checked, so it must be a file from a to h and a rank from 1 to 8.
int sq(const char* name) {
    return (name[0] - 'a') + 16 * (name[1] - '1');
}

// SQ64 turns the 128-index square into the bit number used by the occupied mask. The one is 64
// bits wide because a shift of a plain int would fail for the upper squares.
uint64_t bit(int s) {
    return uint64_t{1} << SQ64[s];
}

// Everything make and unmake may touch, with piece lists compared as sets: a restored
// piece comes back second in its list, so the order may differ.
struct Snapshot {
    std::array<int, 128> types{};
    std::array<int, 128> sides{};
    // Fourteen lists, seven for each side, stored at index side * 7 + type, so two snapshots
    // compare list by list.
    std::vector<std::vector<int>> lists;
    int side_to_move, castle_rights, ep_square, castled[2];
    int material[2], pawn_count[2], piece_units[2], piece_count[2][7];
    uint32_t piece_types[2];
    uint64_t hash_key, pawn_key, occupied;

    explicit Snapshot(const Engine& e)
        : side_to_move(e.side_to_move), castle_rights(e.castle_rights),
          ep_square(e.ep_square), castled{e.castled[0], e.castled[1]}, material{e.material[0],
                                                                                e.material[1]},
          pawn_count{e.pawn_count[0], e.pawn_count[1]}, piece_units{e.piece_units[0],
                                                                    e.piece_units[1]},
          piece_count{}, piece_types{e.piece_types[0], e.piece_types[1]}, hash_key(e.hash_key),
          pawn_key(e.pawn_key), occupied(e.occupied) {
        for (int s = 0; s < 128; ++s) {
            // Half of the 128 indexes are off the board. They are recorded as 0 and their board
            // entries are not read.
            types[s] = on_board(s) ? e.board[s]->type : 0;
            sides[s] = on_board(s) ? e.board[s]->side : 0;
        }
        for (int side = 0; side < 2; ++side) {
            for (int type = 0; type < 7; ++type) {
                piece_count[side][type] = e.piece_count[side][type];
                std::vector<int> squares;
                for (const PieceNode* n = e.piece_list[side][type]; n != nullptr; n = n->next) {
                    squares.push_back(n->square);
                }
                // Sorting removes the order of the linked list from the comparison while a
                // missing, extra or misplaced piece still shows.
                std::sort(squares.begin(), squares.end());
                lists.push_back(squares);
            }
        }
    }
    bool operator==(const Snapshot& o) const {
        // The two-element members are plain arrays, for which == would compare addresses, so their
        // elements are compared here.
        auto same = [](const auto& a, const auto& b) { return std::equal(a, a + 2, b); };
        for (int side = 0; side < 2; ++side) {
            if (!std::equal(piece_count[side], piece_count[side] + 7, o.piece_count[side])) {
                return false;
            }
        }
        return types == o.types && sides == o.sides && lists == o.lists &&
               side_to_move == o.side_to_move && castle_rights == o.castle_rights &&
               ep_square == o.ep_square && same(castled, o.castled) && same(material, o.material) &&
               same(pawn_count, o.pawn_count) && same(piece_units, o.piece_units) &&
               same(piece_types, o.piece_types) && hash_key == o.hash_key &&
               pawn_key == o.pawn_key && occupied == o.occupied;
    }
};

// Searches the generated captures first, then the other moves. Several promotions share one from
// and to, so a7b8 needs a piece to pick the rook; with promotion 0 the first match is returned. A
// failed search marks the test as failed and returns an empty move, but does not stop the caller.
Move find_move(const Engine& e, const char* from, const char* to, int promotion = 0) {
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_captures(list, count);
    e.generate_noncaptures(list, count);
    for (int i = 0; i < count; ++i) {
        if (list[i].from == sq(from) && list[i].to == sq(to) &&
            (promotion == 0 || list[i].promotion == promotion)) {
            return list[i];
        }
    }
    ADD_FAILURE() << "no move " << from << to;
    return Move{};
}

// Keeps the order of the linked list, head first, unlike Snapshot, so that the order itself can be
// tested.
std::vector<int> list_squares(const Engine& e, int side, int type) {
    std::vector<int> squares;
    for (const PieceNode* n = e.piece_list[side][type]; n != nullptr; n = n->next) {
        squares.push_back(n->square);
    }
    return squares;
}

// Every generated move made and unmade directly, then played and taken back with the
// subtree below it; each step must leave the state consistent and restore it exactly.
uint64_t walk(Engine& e, int depth) {
    // The return value is the number of legal move sequences of the given depth, which callers can
    // compare with a known count. The generators may also yield moves that leave the mover's own
    // king attacked; these go through make and unmake too but are not counted.
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_captures(list, count);
    e.generate_noncaptures(list, count);
    uint64_t leaves = 0;
    const Snapshot before(e);
    for (int i = 0; i < count; ++i) {
        // make_move and unmake_move are run by themselves first, without the game record, so that
        // a fault in them is not hidden by what play_move and take_back restore.
        e.make_move(list[i]);
        EXPECT_TRUE(e.check_position());
        e.unmake_move(list[i]);
        EXPECT_TRUE(e.check_position());
        e.play_move(list[i]);
        // play_move has passed the turn, so side_to_move ^ 1 is the side that just moved. If its
        // king is attacked the move was illegal, and the walk does not go below it.
        if (!e.king_attacked(e.side_to_move ^ 1)) {
            leaves += depth > 1 ? walk(e, depth - 1) : 1;
        }
        e.take_back();
        // The first mismatch ends this level, since further moves from a damaged position would
        // only report the same damage again.
        if (!(Snapshot(e) == before) || !e.check_position()) {
            ADD_FAILURE() << "not restored after move " << i;
            return 0;
        }
    }
    return leaves;
}

}  // namespace

TEST(MakeMoveTest, PawnPushChangesOnlyItsOwnKeyTerms) {
    auto e             = test::board_engine();
    const uint64_t key = e->hash_key, pawns = e->pawn_key;
    const Move m = find_move(*e, "e2", "e4");
    e->make_move(m);
    // XOR is its own inverse, so one term takes the pawn off e2 and the other puts it on e4. A
    // pawn's terms enter both keys, hence the same delta for hash_key and pawn_key.
    const uint64_t delta =
        ZOBRIST_PIECE[sq("e2")][PAWN][WHITE] ^ ZOBRIST_PIECE[sq("e4")][PAWN][WHITE];
    EXPECT_EQ(e->hash_key, key ^ delta);
    EXPECT_EQ(e->pawn_key, pawns ^ delta);
    EXPECT_EQ(e->ep_square, 0);  // the en-passant square is the game record's business
    // make_move leaves the turn alone; play_move is the one that passes it.
    EXPECT_EQ(e->side_to_move, WHITE);
    EXPECT_EQ(e->castle_rights, 15);
    EXPECT_TRUE(e->check_position());
}

TEST(MakeMoveTest, EnPassantClearsTheVictimSquare) {
    auto e                  = test::board_engine("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    const uint64_t occupied = e->occupied;
    // The node is kept so the test can show that the same object stays on d5 throughout: make_move
    // empties it in place, and unmake_move turns it back into a pawn.
    PieceNode* victim       = e->board[sq("d5")];
    const Move m            = find_move(*e, "e5", "d6");
    EXPECT_EQ(m.flags, MOVE_PAWN | MOVE_CAPTURE | MOVE_EN_PASSANT);
    e->make_move(m);
    // Three squares change: e5 is left, d6 is entered, and d5 loses the captured pawn although no
    // piece lands there. In an ordinary capture the target square stays occupied and just the
    // origin bit changes.
    EXPECT_EQ(e->occupied, occupied ^ bit(sq("e5")) ^ bit(sq("d6")) ^ bit(sq("d5")));
    EXPECT_EQ(e->board[sq("d5")], victim);
    EXPECT_EQ(victim->type, NO_PIECE);
    EXPECT_EQ(victim->side, NO_SIDE);
    EXPECT_EQ(e->pawn_count[BLACK], 0);
    // Black has just its king left, so the king adds no bit to piece_types.
    EXPECT_EQ(e->piece_types[BLACK], 0u);
    EXPECT_TRUE(e->check_position());
    e->unmake_move(m);
    EXPECT_EQ(e->board[sq("d5")], victim);
    EXPECT_EQ(victim->type, PAWN);
    EXPECT_TRUE(e->check_position());
}

TEST(MakeMoveTest, CapturingPromotionUpdatesBothSides) {
    auto e       = test::board_engine("1n2k3/P7/8/8/8/8/8/4K3 w - -");
    const Move m = find_move(*e, "a7", "b8", ROOK);
    EXPECT_EQ(m.flags, MOVE_PAWN | MOVE_PROMOTION | MOVE_CAPTURE);
    e->make_move(m);
    EXPECT_EQ(e->material[BLACK], 0);
    EXPECT_EQ(e->piece_units[BLACK], 0);
    EXPECT_EQ(e->piece_count[BLACK][KNIGHT], 0);
    EXPECT_EQ(e->piece_types[BLACK], 0u);  // last knight gone: bit 8
    EXPECT_EQ(e->material[WHITE], 500);    // 100 + 500 - 100
    // White is left with king and rook, so the rook accounts for the 5 units and neither the king
    // nor the vanished pawn adds to them.
    EXPECT_EQ(e->piece_units[WHITE], 5);
    EXPECT_EQ(e->pawn_count[WHITE], 0);
    EXPECT_EQ(e->piece_types[WHITE], uint32_t(PIECE_TYPE_BIT[ROOK]));  // last pawn: bit 16
    // With no pawn left, every term has been XORed out again and the key is back at 0.
    EXPECT_EQ(e->pawn_key, 0u);
    EXPECT_EQ(e->board[sq("b8")]->type, ROOK);
    EXPECT_TRUE(e->check_position());
    e->unmake_move(m);
    EXPECT_EQ(e->piece_types[WHITE], uint32_t(PIECE_TYPE_BIT[PAWN]));
    EXPECT_EQ(e->piece_types[BLACK], uint32_t(PIECE_TYPE_BIT[KNIGHT]));
    EXPECT_EQ(e->material[WHITE], 100);
    EXPECT_EQ(e->material[BLACK], 325);
    EXPECT_TRUE(e->check_position());
}

TEST(MakeMoveTest, CastlingMovesTheRookAndMarksTheSide) {
    struct Case {
        const char* fen;
        const char* king_from;
        const char* king_to;
        const char* rook_from;
        const char* rook_to;
        // The mark kept for each side: 0 for not castled, 1 after castling on the king side, 2
        // after the queen side.
        int castled;
    };
    // clang-format off
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1", "g1", "h1", "f1", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1", "c1", "a1", "d1", 2},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8", "g8", "h8", "f8", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8", "c8", "a8", "d8", 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.king_from) + c.king_to);
        auto e         = test::board_engine(c.fen);
        const int side = e->side_to_move;
        const Snapshot before(*e);
        const Move m = find_move(*e, c.king_from, c.king_to);
        e->make_move(m);
        EXPECT_EQ(e->board[sq(c.king_to)]->type, KING);
        EXPECT_EQ(e->board[sq(c.rook_to)]->type, ROOK);
        EXPECT_EQ(e->board[sq(c.rook_from)]->type, NO_PIECE);
        EXPECT_EQ(e->board[sq(c.king_from)]->type, NO_PIECE);
        EXPECT_EQ(e->castled[side], c.castled);
        EXPECT_TRUE(e->check_position());
        e->unmake_move(m);
        // Unmaking has to clear the mark as well; otherwise a castling merely tried would still
        // count as done.
        EXPECT_EQ(e->castled[side], 0);
        EXPECT_TRUE(Snapshot(*e) == before);
    }
}

TEST(MakeMoveTest, RestoredVictimComesBackSecondInItsList) {
    // The g7 pawn heads nothing; a7 is the head of black's pawn list and comes back second.
    auto e = test::board_engine("4k3/p5pp/1P6/8/8/8/8/4K3 w - -");
    // This order is what results from adding a7, g7 and h7 in turn with each newcomer placed
    // behind the head: a7, then a7 g7, then a7 h7 g7.
    EXPECT_EQ(list_squares(*e, BLACK, PAWN), (std::vector<int>{sq("a7"), sq("h7"), sq("g7")}));
    const Move m = find_move(*e, "b6", "a7");
    e->make_move(m);
    EXPECT_EQ(list_squares(*e, BLACK, PAWN), (std::vector<int>{sq("h7"), sq("g7")}));
    e->unmake_move(m);
    // Capturing a7 made h7 the head, and the restored pawn goes in behind it. Code that runs
    // through a piece list must therefore not rely on its order surviving a make and unmake.
    EXPECT_EQ(list_squares(*e, BLACK, PAWN), (std::vector<int>{sq("h7"), sq("a7"), sq("g7")}));
    EXPECT_TRUE(e->check_position());
}

TEST(MakeMoveTest, EveryMoveRestoresEveryField) {
    struct Case {
        const char* fen;
        int depth;
        // The known number of legal sequences of that depth; from the start position it is 20
        // after one half-move, 400 after two and 8902 after three. It catches moves that are
        // missing or wrongly allowed, which restoration alone would not reveal.
        uint64_t leaves;
    };
    // clang-format off
    const Case cases[] = {
        {START_FEN, 3, 8902},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, 43238},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3, 9467},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3, 62379},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 2, 2079},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 3, 9483},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::board_engine(c.fen);
        EXPECT_EQ(walk(*e, c.depth), c.leaves);
    }
}

// Chess960 castling, written as the king onto its own rook: the king or the rook staying put or
// landing on the other's square, the rules on the squares crossed, and a rook that hides an
// attack on the king's target. Each castling played and taken back, and a walk below each
// position, must keep every field and key equal to a rebuild.
TEST(MakeMoveTest, Chess960CastlingFromAnyFiles) {
    struct Case {
        const char* fen;
        // King square, then rook square, whatever the squares they end on: the king goes to the g
        // or c file and the rook to f or d beside it. With f1g1 the two simply change places.
        const char* castling;
        // Among the refusals, c1b1 would uncover the rook on a1, b1e1 would lead the king over d1,
        // which the d8 rook attacks, and the third e1h1 starts in check. In the last two a knight
        // stands in the way, on b1 and on f1.
        const char* after;  // nullptr: the castling is not generated
    };
    // clang-format off
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/5KR1 w G -",       "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - -"},
        {"4k3/8/8/8/8/8/8/6KR w H -",        "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - -"},
        {"4k3/8/8/8/8/8/8/3RK3 w D -",       "e1d1", "4k3/8/8/8/8/8/8/2KR4 b - -"},
        {"4k3/8/8/8/8/8/8/R2K4 w A -",       "d1a1", "4k3/8/8/8/8/8/8/2KR4 b - -"},
        {"1rk5/8/8/8/8/8/8/4K3 b b -",       "c8b8", "2kr4/8/8/8/8/8/8/4K3 w - -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq -"},
        {"1r2k3/8/8/8/8/8/8/1R3K2 w B -",    "f1b1", "1r2k3/8/8/8/8/8/8/2KR4 b - -"},
        {"4k3/8/8/8/8/8/8/rRK5 w B -",       "c1b1", nullptr},
        {"3rk3/8/8/8/8/8/8/1K2R3 w E -",     "b1e1", nullptr},
        {"4r1k1/8/8/8/8/8/8/4K2R w K -",     "e1h1", nullptr},
        {"4k3/8/8/8/8/8/8/RN2K3 w A -",      "e1a1", nullptr},
        {"4k3/8/8/8/8/8/8/R3KN1R w HA -",    "e1h1", nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.castling);
        auto e = test::chess960_engine(c.fen);
        // An empty text means the castling field was accepted. Without the right, the refusals
        // below would pass for the wrong reason.
        ASSERT_STREQ(e->castling_problem, "");
        const Snapshot before(*e);
        Move list[MAX_MOVES];
        int count = 0;
        // Castling is looked for among the non-captures, although its target square holds the
        // king's own rook.
        e->generate_noncaptures(list, count);
        const Move* found = nullptr;
        for (int i = 0; i < count; ++i) {
            char text[8];
            Engine::move_to_text(list[i], text);
            if (std::string(text) == c.castling) {
                found = &list[i];
            }
        }
        // Works both ways: an expected castling must be found, and a forbidden one must be absent.
        ASSERT_EQ(found != nullptr, c.after != nullptr);
        if (found != nullptr) {
            EXPECT_EQ(found->flags, MOVE_CASTLE);
            EXPECT_TRUE(e->is_move_valid(*found));
            const Move m = *found;
            e->play_move(m);
            char fen[100];
            e->get_fen(fen);
            EXPECT_STREQ(fen, c.after);
            EXPECT_TRUE(e->check_position());
            e->take_back();
            EXPECT_TRUE(Snapshot(*e) == before);
        }
        // The leaf count is not compared here; the walk is run for the restoration checks inside
        // it, and also for the positions whose castling is refused.
        walk(*e, 3);
    }
}
