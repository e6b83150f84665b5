// Static exchange evaluation on hand-built exchanges (x-rays included), and the quiescence
// search's stand pat, filters, counters, mate-by-king-capture and bookkeeping.
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Checks see() against hand-computed totals and against reference_see, a slower second
// implementation of the same rules, then checks quiesce() by what it returns and leaves behind.
// Moves are written as coordinate text, which move_of turns into engine moves, while this helper
// turns engine moves back into text for comparisons and failure messages. The quiescence tests
// share a fixture whose load must run first, because it creates the engine. They then read the
// counters and the ply record, where the captures that passed the filters remain after the call.
std::string text_of(const Move& move) {
    char buf[16];
    Engine::move_to_text(move, buf);
    return buf;
}

// Squares are numbered file + 16 * rank, both from zero, so "e4d5" becomes 4 + 48 = 52 and 3 + 64
// = 67. The promotion argument is 0, so promotions cannot be written this way.
Move move_of(const Engine& engine, const char* text) {
    const int from = (text[0] - 'a') + 16 * (text[1] - '1');
    const int to   = (text[2] - 'a') + 16 * (text[3] - '1');
    return engine.move_from_squares(from, to, 0);
}

// The totals follow from pawn 100, knight and bishop 325, rook 500, queen 975 and king 10000. An
// exchange is played to its end, with no side allowed to stop early: RxN, QxR, PxQ gives 325 - 500
// + 975 = 800. Kings capture like other pieces, even into an attack, so RxP, KxR, BxK gives 100 -
// 500 + 10000 = 9600.
TEST(SeeTest, ExchangesOnOneSquare) {
    struct Case {
        const char* name;
        const char* fen;
        const char* move;
        int expected;
    };
    // "rooks join in turn": two white rooks wait behind the two that capture first, only one
    // of them with a black rook behind it; the one that joined first goes first.
    const Case cases[] = {
        {     "PxN, pawn defends",        "4k3/8/2p5/3n4/4P3/8/8/4K3 w - -", "e4d5",   225},
        {     "NxP, pawn defends",        "4k3/8/2p5/3p4/8/4N3/8/4K3 w - -", "e3d5",  -225},
        {        "NxP undefended",          "4k3/8/8/3p4/8/4N3/8/4K3 w - -", "e3d5",   100},
        {         "QxP, NxQ, RxN",        "4k3/8/5n2/3p4/8/8/Q7/3RK3 w - -", "a2d5",  -550},
        {         "RxN, QxR, PxQ",        "3qk3/8/8/3n4/4P3/8/8/3RK3 w - -", "d1d5",   800},
        {       "rear rook joins",        "3rk3/8/8/3n4/8/8/3R4/3RK3 w - -", "d2d5",   325},
        {"bishop behind the pawn",      "4k3/8/2p5/3p4/4P3/5B2/8/4K3 w - -", "e4d5",   100},
        {  "defender's rear rook",      "3rk3/3r4/8/3n4/8/5B2/8/3RK3 w - -", "d1d5",     0},
        {    "rooks join in turn", "8/8/8/2bqq3/2knRR2/3RP3/3R4/3r3K w - -", "e3d4", 10500},
        {         "black to move",        "4k3/8/8/3p4/4P3/5P2/8/4K3 b - -", "d5e4",     0},
        {"king recapture assumed",          "4k3/3p4/8/8/B7/8/8/3RK3 w - -", "d1d7",  9600},
        {"quiet move into attack",           "4k3/8/8/4p3/8/8/8/3NK3 w - -", "d1f2",     0},
        {   "quiet move en prise",          "4k3/8/8/8/4p3/8/8/4K1N1 w - -", "g1f3",  -325},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine        = test::board_engine(c.fen);
        const Move move    = move_of(*engine, c.move);
        const uint64_t key = engine->hash_key;
        // Guards the table itself: a mistyped position or move stops the test here and does not
        // show up as a wrong score.
        ASSERT_TRUE(engine->is_move_valid(move));
        EXPECT_EQ(engine->see(move), c.expected);
        // see() must leave the position unchanged, since callers go on to use the same board.
        EXPECT_EQ(engine->hash_key, key);
        EXPECT_TRUE(engine->check_position());
    }
}

// The exchange rules applied literally: every piece list walked, the between-squares mask for
// each slider, blocked sliders counted per direction, the x-ray found by walking the board.
int reference_see(const Engine& e, const Move& move) {
    const int side = e.side_to_move;
    const int t    = move.to;
    const int f    = move.from;
    std::vector<int> lists[2][6];  // pawns, knights, bishops, rooks, queens, king
    // Read positions, one per list. Entries are consumed first in, first out, so a slider
    // uncovered later waits behind those of its type already listed.
    size_t read[2][6] = {};
    int blocked[8]    = {};  // by the index in DIRECTIONS of the step toward t
    auto index_of     = [](int step) { return static_cast<int>(std::find(DIRECTIONS, DIRECTIONS + 8, step) - DIRECTIONS); };
    // Turns a piece type into its list number, cheapest first: pawns are list 0 and the king is
    // list 5. The capture loop reverses it with 6 - l.
    auto list_of      = [](int type) { return 6 - type; };
    for (int s = 0; s < 2; ++s) {
        if (e.pawn_count[s] > 0) {
            for (const int step : PAWN_CAPTURE_STEPS[s]) {
                // Steps backwards from the target: a pawn of side s attacks t if it stands one of
                // its own capture steps before t.
                const int sq = t - step;
                if (on_board(sq) && e.board[sq]->type == PAWN && e.board[sq]->side == s) {
                    lists[s][0].push_back(sq);
                }
            }
        }
        for (const int type : {KNIGHT, KING}) {
            for (const PieceNode* n = e.piece_list[s][type]; n != nullptr; n = n->next) {
                if (attack_entry(t - n->square) & ATTACK_BIT[type]) {
                    lists[s][list_of(type)].push_back(n->square);
                }
            }
        }
        for (const int type : {BISHOP, ROOK, QUEEN}) {
            for (const PieceNode* n = e.piece_list[s][type]; n != nullptr; n = n->next) {
                if ((attack_entry(t - n->square) & ATTACK_BIT[type]) == 0) {
                    continue;
                }
                // Occupancy is that of the position before the move, so a slider behind the moving
                // piece counts as blocked here and can be released in the first round below.
                if ((between_mask(n->square, t) & e.occupied) == 0) {
                    lists[s][list_of(type)].push_back(n->square);
                } else {
                    ++blocked[index_of(direction_entry(t - n->square))];
                }
            }
        }
    }
    auto listed = [&](int sq) {
        for (auto& by_side : lists) {
            for (auto& list : by_side) {
                if (std::find(list.begin(), list.end(), sq) != list.end()) {
                    return true;
                }
            }
        }
        return false;
    };
    // `balance` is the material won so far, seen by the side that captured last, and `on_square`
    // is the value of the piece now standing on the target. For a quiet move the captured type is
    // NO_PIECE and there is nothing to win at first.
    int balance   = EXCHANGE_VALUE[move.captured];
    int on_square = EXCHANGE_VALUE[move.piece];
    int to_move   = side ^ 1;
    int current   = f;
    for (;;) {
        // The piece that just moved to the target may have uncovered a slider behind it. `d`
        // points from the target outwards, while `blocked` is indexed by the step inwards, hence
        // the -d. A knight stands on no line through the target, so its departure opens none.
        const int d = direction_entry(current - t);
        if (e.board[current]->type != KNIGHT && d != 0 && blocked[index_of(-d)] > 0) {
            // The board is never changed, so the walk starts one step beyond the departed piece
            // and stops at the first piece it meets. That piece joins if it is a slider that moves
            // along this line, and does so for whichever side owns it.
            int sq = current + d;
            while (on_board(sq) && e.board[sq]->type == NO_PIECE) {
                sq += d;
            }
            if (on_board(sq)) {
                const int type      = e.board[sq]->type;
                const bool straight = d == 1 || d == -1 || d == 16 || d == -16;
                const bool along    = type == QUEEN || (type == ROOK && straight) || (type == BISHOP && !straight);
                // The listed() test prevents double entries, because this step can run twice for
                // the same `current` when the moving piece is skipped below.
                if (along && !listed(sq)) {
                    lists[e.board[sq]->side][list_of(type)].push_back(sq);
                    --blocked[index_of(-d)];
                }
            }
        }
        int sq   = -1;
        int type = NO_PIECE;
        for (int l = 0; l < 6 && sq < 0; ++l) {
            if (read[to_move][l] < lists[to_move][l].size()) {
                sq   = lists[to_move][l][read[to_move][l]++];
                type = 6 - l;
            }
        }
        if (sq < 0) {
            break;
        }
        // The moving piece is found among the attackers when the move is a capture, but it has
        // already been used. Its entry is consumed and the same side looks for its next attacker.
        if (sq == f) {
            continue;
        }
        // The recapturing side wins the piece on the square and gives up what the other side had
        // won. For PxN with a pawn defending, 325 becomes 100 - 325 = -225 from Black's view.
        balance   = on_square - balance;
        on_square = EXCHANGE_VALUE[type];
        to_move ^= 1;
        current = sq;
    }
    // The loop ends with `to_move` unable to capture, so the balance belongs to its opponent. If
    // that leaves the original mover to move, the sign is turned: -225 becomes 225.
    return to_move == side ? -balance : balance;
}

// Every capture and quiet move of positions reached by random play from crowded positions
// (doubled and tripled sliders, promoted pieces, so that lists hold several attackers of one
// type and x-rays stack up) scores as the literal rules say.
TEST(SeeTest, AgreesWithTheLiteralRulesOnRandomPositions) {
    const char* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - -",
        "2rr2k1/1q1b1ppp/1n2pb2/3p4/3P4/1N2PB2/1Q1B1PPP/2RR2K1 w - -",
        "1q1rr1k1/1bq2ppp/1n3b2/3N4/3n4/1B3B2/1PQ1QPPP/1R1RR1K1 w - -",
        "3r2k1/3r1ppp/3q4/1b1n4/3N1B2/3Q4/3R1PPP/3R2K1 b - -",
    };
    // A fixed seed makes the games repeat, so a failing position can be reached again.
    std::mt19937 random(20261220);
    int compared = 0;
    for (const char* fen : fens) {
        for (int game = 0; game < 20; ++game) {
            auto e = test::board_engine(fen);
            for (int step = 0; step < 30; ++step) {
                Move list[MAX_MOVES];
                int count = 0;
                e->generate_captures(list, count);
                // Appends to the captures, because `count` carries on from the call before. It is
                // set back to 0 further down, before the legal moves reuse the list.
                e->generate_noncaptures(list, count);
                for (int i = 0; i < count; ++i) {
                    char position[128];
                    e->get_fen(position);
                    ASSERT_EQ(e->see(list[i]), reference_see(*e, list[i]))
                        << position << " " << text_of(list[i]);
                    ++compared;
                }
                count = 0;
                e->generate_legal_moves(list, count);
                if (count == 0) {
                    break;
                }
                e->play_move(list[random() % count]);
            }
        }
    }
    // Five positions, 20 games and up to 30 steps give at most 3000 positions. The floor makes
    // sure that enough moves were really compared, even if some games end early.
    EXPECT_GT(compared, 50000);
}

// An engine started as the program starts, so that the evaluation has its tables.
class QuiesceTest : public ::testing::Test {
protected:
    // Replaces the engine with a new one on each call, so a loop over cases starts with fresh
    // counters. The position is set before the evaluation and stage tables are prepared.
    void load(const char* fen) {
        engine = test::started_engine();
        engine->set_fen(fen);
        engine->reset_history();
        engine->prepare_evaluation();
        engine->select_stage_tables();
    }

    PlyRecord& root() { return engine->ply_records[0]; }

    // Lists what remains in the root's ply record after quiesce(), sorted by move text so that the
    // expected lists do not depend on the order of generation or search.
    std::vector<std::pair<std::string, int64_t>> kept() {
        std::vector<std::pair<std::string, int64_t>> out;
        for (int i = 0; i < root().move_count; ++i) {
            out.emplace_back(text_of(root().moves[i]), root().scores[i]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before the engine and therefore destroyed after it, so the directory object
    // outlives the engine.
    test::ScratchDir dir;
    std::unique_ptr<Engine> engine;
};

TEST_F(QuiesceTest, StandPatAtBetaReturnsBeforeGenerating) {
    load("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    // With beta at -MATE an ordinary evaluation is already high enough to return at once. The
    // expected value is computed with the same bounds as the search.
    const int stand   = engine->evaluate(-INF_SCORE, -MATE);
    // An arbitrary marker: generating moves would overwrite the count, so finding 77 afterwards
    // shows that no generation took place.
    root().move_count = 77;
    EXPECT_EQ(engine->quiesce(-INF_SCORE, -MATE), stand);
    EXPECT_EQ(root().move_count, 77);
    EXPECT_EQ(engine->stats.nodes, 1u);
    EXPECT_EQ(engine->stats.qnodes, 1u);
}

TEST_F(QuiesceTest, LastPlyReturnsStandPatWithoutGenerating) {
    load("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    const int stand                             = engine->evaluate(-INF_SCORE, INF_SCORE);
    // The window is fully open and a queen can be taken, so the ply limit is the one reason left
    // to return before generating.
    engine->ply                                 = MAX_PLY - 1;
    engine->ply_records[MAX_PLY - 1].move_count = 77;
    EXPECT_EQ(engine->quiesce(-INF_SCORE, INF_SCORE), stand);
    EXPECT_EQ(engine->ply_records[MAX_PLY - 1].move_count, 77);
}

TEST_F(QuiesceTest, KingCaptureScoresMateWhateverWasScoredBefore) {
    // The pawn capture is generated, and scored, before the rook's capture of the king.
    struct Case {
        int ply;
        int expected;
    };
    const Case cases[] = {
        {0, 10000},
        {3,  9997}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ply);
        load("4k3/8/8/2p5/3P4/8/8/4RK2 w - -");
        // Mate scores count down with distance from the root: 10000 at ply 0 and 10000 - 3 = 9997
        // at ply 3. The single quiescence node shows that the pawn capture was not searched first.
        engine->ply      = c.ply;
        engine->game_ply = c.ply;
        EXPECT_EQ(engine->quiesce(-INF_SCORE, INF_SCORE), c.expected);
        EXPECT_EQ(engine->stats.qnodes, 1u);
    }
}

// A capture is dropped when its exchange score is negative, and an even one stays with score 0.
// Promotions score the gain of 975 - 100 = 875 plus the captured piece, so taking the knight gives
// 325 + 875 = 1200. The losing knight capture, 100 - 325 = -225, raises see_cuts and leaves the
// list empty.
TEST_F(QuiesceTest, KeptCapturesAndTheirScores) {
    struct Case {
        const char* name;
        const char* fen;
        std::vector<std::pair<std::string, int64_t>> kept;
        int see_cuts;
    };
    const Case cases[] = {
  // No exchange evaluation for a cheap piece taking a dear one: 875, not 975.
        {"undefended queen",   "4k3/8/8/3q4/4P3/8/8/4K3 w - -",                   {{"e4d5", 875}}, 0},
 // Only the queen promotions, by capture and by advance.
        {      "promotions",    "1n2k3/P7/8/8/8/8/8/4K3 w - -", {{"a7a8Q", 875}, {"a7b8Q", 1200}}, 0},
        {  "losing capture", "4k3/8/2p5/3p4/8/4N3/8/4K3 w - -",                                {}, 1},
        {   "even exchange", "4k3/8/8/3p4/4P3/5P2/8/4K3 b - -",                     {{"d5e4", 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.fen);
        engine->quiesce(-INF_SCORE, INF_SCORE);
        EXPECT_EQ(kept(), c.kept);
        EXPECT_EQ(engine->stats.see_cuts, c.see_cuts);
        EXPECT_EQ(engine->stats.delta_cuts, 0);
    }
}

TEST_F(QuiesceTest, CaptureThatCannotReachAlphaIsDroppedAndCounted) {
    // PxN scores 225; with alpha 300 above the stand pat it cannot help.
    load("4k3/8/8/3n4/4P3/8/8/4K3 w - -");
    const int alpha = engine->evaluate(-INF_SCORE, INF_SCORE) + 300;
    // Evaluated again with the narrow window that the search will use, because the result may
    // depend on the bounds. The assertion below then confirms that the gap is still wider than the
    // 225 the capture can win.
    const int stand = engine->evaluate(alpha, alpha + 1);
    ASSERT_GT(alpha - stand, 225);
    // The result is the stand pat score itself, below alpha, and is not raised to alpha. One
    // quiescence node means the dropped capture was never played.
    EXPECT_EQ(engine->quiesce(alpha, alpha + 1), stand);
    EXPECT_EQ(engine->stats.delta_cuts, 1);
    EXPECT_EQ(root().move_count, 0);
    EXPECT_EQ(engine->stats.qnodes, 1u);
}

// Uses a capture that clearly gains, so that a best move is recorded and a child position is
// really entered. The checks on key, side and both ply counters then show that the move was fully
// taken back.
TEST_F(QuiesceTest, SearchLeavesThePositionAsFoundAndRecordsTheBestMove) {
    load("4k3/8/8/3q4/4P3/8/8/4K3 w - -");
    const uint64_t key = engine->hash_key;
    const int stand    = engine->evaluate(-INF_SCORE, INF_SCORE);
    const int score    = engine->quiesce(-INF_SCORE, INF_SCORE);
    EXPECT_GT(score, stand);
    EXPECT_EQ(text_of(root().best_move), "e4d5");
    EXPECT_EQ(engine->history[0].move.to, root().best_move.to);
    EXPECT_EQ(engine->hash_key, key);
    EXPECT_EQ(engine->side_to_move, WHITE);
    EXPECT_EQ(engine->ply, 0);
    EXPECT_EQ(engine->game_ply, 0);
    EXPECT_TRUE(engine->check_position());
    EXPECT_EQ(engine->stats.nodes, 2u);  // the capture's child has nothing to take
    EXPECT_EQ(engine->stats.qnodes, 2u);
}

}  // namespace
