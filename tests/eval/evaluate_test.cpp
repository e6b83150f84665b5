// The static evaluation: symmetry, the named patterns, the lazy exit, stage preparation and
// hand-worked scores of varied positions.
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr int FULL_ALPHA = -10000;
constexpr int FULL_BETA  = 10000;

// An engine on the position, prepared as the search prepares its root: the stage and its
// tables chosen, and a pawn hash table in place.
std::unique_ptr<Engine> prepared_engine(const char* fen) {
    auto engine               = test::board_engine(fen);
    engine->pawn_hash.size_mb = 1;
    {
        test::StdoutCapture quiet;
        engine->allocate_pawn_hash();
    }
    engine->prepare_evaluation();
    engine->select_stage_tables();
    return engine;
}

int score_of(const char* fen) {
    return prepared_engine(fen)->evaluate(FULL_ALPHA, FULL_BETA);
}

TEST(EvaluateTest, StartPositionScoresZeroForEitherSide) {
    EXPECT_EQ(score_of(START_FEN), 0);
    EXPECT_EQ(score_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"), 0);
}

TEST(EvaluateTest, KingsOnMirroredSquaresScoreZero) {
    const char* const cases[] = {
        "4k3/8/8/8/8/8/8/4K3 w - -",
        "6k1/8/8/8/8/8/8/6K1 b - -",
        "8/8/8/k7/K7/8/8/8 w - -",
        "8/2k5/8/8/8/8/2K5/8 b - -",
    };
    for (const char* fen : cases) {
        SCOPED_TRACE(fen);
        EXPECT_EQ(score_of(fen), 0);
    }
}

// Without two pawns of a side on one file, every term treats the colours alike.
TEST(EvaluateTest, ColourMirroredPositionsScoreTheSame) {
    const char* const cases[] = {
        "r1bqkb1r/pp2pppp/2np1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b Kq -",
        "5rk1/p1pq1ppp/2n5/1p6/6PP/5N2/PPP1QP2/2KR4 w - -",
        "3r2k1/1RQ2p1p/6p1/8/8/8/5PPP/6K1 b - -",
        "6k1/6pp/8/8/8/6P1/1r1B1r1P/7K w - -",
        "4k3/B1p5/1p6/8/8/8/8/4K3 b - -",
        "8/8/2K5/8/P6p/8/4k3/8 b - -",
        "8/1p2k2K/8/5PP1/8/8/8/8 w - -",
        "6k1/5ppp/8/3N4/2B5/8/5PPP/3r2K1 w - -",
        "r7/8/5k2/P7/8/5K2/8/R7 b - -",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6",
        "2kr3r/ppp2ppp/2n5/3q4/3P4/5N2/PP3PPP/R2Q1RK1 b - -",
    };
    for (const char* fen : cases) {
        const std::string mirrored = test::mirror_fen(fen);
        SCOPED_TRACE(std::string(fen) + " | " + mirrored);
        EXPECT_EQ(score_of(fen), score_of(mirrored.c_str()));
    }
}

TEST(EvaluateTest, TrappedBishopNeedsADefendedPawn) {
    // clang-format off
    struct {
        const char* fen;
        int score;
    } const cases[] = {
        // Endgame stage. W 325 +50 (3 units up, no rights) -10 king e1 -175 trapped
        // +16 -15 bishop a7 +2x4 tropism = 199. B 200; pawns b6 0 -15 +18 = 3,
        // c7 -10 -10 backward -10 open +10 passed = -20; -10 king e8 = 173. 199 - 173
        {"4k3/B1p5/1p6/8/8/8/8/4K3 w - -", 26},
        // b6 alone is undefended: W 374 (no -175); B 100 + (0 -15 -6 +18) -10 = 87
        {"4k3/B7/1p6/8/8/8/8/4K3 w - -", 287},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        EXPECT_EQ(score_of(c.fen), c.score);
    }
}

TEST(EvaluateTest, RookShutInByItsKingLosesTwice) {
    // clang-format off
    struct {
        const char* fen;
        int score;
    } const cases[] = {
        // W 500 -30 king g1; rook h1 +32 +0 +30 open -15 hemmed (g1, edge) -15 (king g1);
        // attack 2 (file distance 3) x2. B -10 king e8. 506 - -10
        {"4k3/8/8/8/8/8/8/6KR w - -", 516},
        // King f1: -20 king, g1 free so only the king penalty: 500 -20 +32 +30 -15 +4
        {"4k3/8/8/8/8/8/8/5K1R w - -", 541},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        EXPECT_EQ(score_of(c.fen), c.score);
    }
}

TEST(EvaluateTest, LazyExitReturnsThePartialScoreAndCountsACut) {
    // Before the piece terms the trapped-bishop position stands at 17 (26 in full).
    struct {
        int alpha, beta;
        int score;
        int cuts;
    } const cases[] = {
        {FULL_ALPHA, FULL_BETA, 26, 0},
        {      1000,      1001, 17, 1}, // far above
        {     -1001,     -1000, 17, 1}, // far below
        {       100,       101, 26, 0}, // partial 17 is not below 100 - 150
        {      -134,      -133, 26, 0}, // 17 is not above -133 + 150
        {      -135,      -134, 17, 1}, // 17 is above -134 + 150
        {       167,       200, 26, 0}, // 17 is not below 167 - 150
        {       168,       200, 17, 1}, // 17 is below 168 - 150
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << ".." << c.beta);
        auto engine = prepared_engine("4k3/B1p5/1p6/8/8/8/8/4K3 w - -");
        EXPECT_EQ(engine->evaluate(c.alpha, c.beta), c.score);
        EXPECT_EQ(engine->eval_cuts, c.cuts);
    }
}

// Ten queens too many in a legal position: full and lazy scores alike stop short of the mate
// range, from either side's view.
TEST(EvaluateTest, HugeMaterialScoresStayClearOfMates) {
    struct {
        const char* fen;
        int alpha, beta;
        int score;
    } const cases[] = {
        {"7k/8/8/8/8/Q7/RRBBNNQ1/QQQQQQQK w - -", FULL_ALPHA, FULL_BETA, EVAL_LIMIT},
        {"7k/8/8/8/8/Q7/RRBBNNQ1/QQQQQQQK b - -", FULL_ALPHA, FULL_BETA, -EVAL_LIMIT},
        {"7k/8/8/8/8/Q7/RRBBNNQ1/QQQQQQQK w - -", -20, 20, EVAL_LIMIT},
        {"qqqqqqqk/qqbbnnrr/7q/8/8/8/8/K7 w - -", -20, 20, -EVAL_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " " << c.alpha << ".." << c.beta);
        auto engine = prepared_engine(c.fen);
        EXPECT_EQ(engine->evaluate(c.alpha, c.beta), c.score);
    }
}

TEST(EvaluateTest, PrepareSetsStageAndRootFields) {
    // clang-format off
    struct {
        const char* fen;
        int stage;
        int root_material;
    } const cases[] = {
        {START_FEN, STAGE_OPENING, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", STAGE_MIDDLEGAME, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b k -", STAGE_OPENING, 0},
        // Both sides below 15 units: the endgame whatever the rights
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", STAGE_ENDGAME, 0},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", STAGE_ENDGAME, 1000},
        {"4k3/8/8/8/8/8/8/R3K2R b KQ -", STAGE_ENDGAME, -1000},
        // One side at 15 or more keeps the middlegame
        {"4k3/8/8/8/8/8/8/RN1QK3 b - -", STAGE_MIDDLEGAME, -1800},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine       = test::board_engine(c.fen);
        engine->eval_cuts = 5;
        engine->prepare_evaluation();
        EXPECT_EQ(engine->game_stage, c.stage);
        EXPECT_EQ(engine->root_material, c.root_material);
        EXPECT_EQ(engine->root_castle_rights, engine->castle_rights);
        EXPECT_EQ(engine->eval_cuts, 0);
    }
}

TEST(EvaluateTest, StageTablesFollowTheStage) {
    struct {
        int stage;
        const int8_t* pawn;
        const int8_t* king;
    } const cases[] = {
        {   STAGE_ENDGAME,    PAWN_PST_ENDGAME, KING_ENDGAME_PST},
        {STAGE_MIDDLEGAME, PAWN_PST_MIDDLEGAME,         KING_PST},
        {   STAGE_OPENING,    PAWN_PST_OPENING,         KING_PST},
    };
    auto engine = test::board_engine();
    EXPECT_EQ(engine->current_pawn_pst, PAWN_PST_OPENING);
    EXPECT_EQ(engine->current_king_pst, KING_PST);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        engine->game_stage = c.stage;
        engine->select_stage_tables();
        EXPECT_EQ(engine->current_pawn_pst, c.pawn);
        EXPECT_EQ(engine->current_king_pst, c.king);
        EXPECT_EQ(engine->tables_stage, c.stage);
    }
}

// Scores worked out by hand from the evaluation's steps. Terms that are equal for both sides
// are left out of the breakdowns.
TEST(EvaluateTest, HandCheckedScores) {
    // clang-format off
    struct {
        const char* name;
        const char* fen;
        int score;
    } const cases[] = {
        // Opening stage. Pawns W: a2 -11 b2 -8 c2 7 d4 17 e4 17 f2 7 g2 7 h2 4 = 40;
        // B: a7 -11 b7 -8 c7 7 d5 15 e6 6 f7 7 g7 7 h7 4 = 27. Everything else is equal.
        {"french", "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq -", 13},
        // Opening stage. White's one right is kept (-30) with f1 and g1 empty (+40); Black
        // has both rights and no room: 0.
        {"one right kept", "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w Kkq -", 10},
        // Middlegame, no rights, kings on opposite wings. Pawns W -22 (f2 backward -10),
        // B -37 (a7 and c7 backward). Storm W 3x(1+3+3) = 21, B 3x(1+3+1) = 15. Rook d1
        // -6 +6 +30 open = 30; rook f8 -6 +4 = -2 (its view of f2 is blocked). Weak pawns
        // f2 and c7 both blocked by knights (-13 each), queens 7 each, attack 10 x1 each.
        {"opposite wings", "5rk1/p1pq1ppp/2n5/1p6/6PP/5N2/PPP1QP2/2KR4 w - -", 53},
        // The same with a Black pawn added on b7: B +100; pawns -34 (b5 doubled -6, a7 and
        // c7 no longer backward) and no blocked weak c7 (+13); the storm still counts b5,
        // the most advanced b-pawn; seven pawns: knight +3, rook -6. 53 - 113
        {"opposite wings, doubled", "5rk1/pppq1ppp/2n5/1p6/6PP/5N2/PPP1QP2/2KR4 w - -", -60},
        // Endgame stage. W 1775 -24 pawns -30 king; rook b7 12 +30 open +20 seventh = 62;
        // queen c7 5 +7 +15 seventh +30 beside the rook = 57; attack 10 (queen) x2.
        // B 800 -38 (f7, h7 backward) -30 king; rook d8 12 +6 +30 = 48; attack 2 x2.
        {"seventh rank", "3r2k1/1RQ2p1p/6p1/8/8/8/5PPP/6K1 w - -", 1076},
        // Black to move. B 1200 -16 -30 king; rooks b2 and f2 18 +30 +20 each, no link
        // past the bishop on d2; attack 15 (f2 next to the king) x2 = 30: 1320.
        // W 525 -18 (h2 backward) -40 king +9 bishop d2 = 476.
        {"rooks on the second", "6k1/6pp/8/8/8/6P1/1r1B1r1P/7K b - -", 844},
        // Endgame. c5 10 -10 -10 +60 (backward on an open file), d6 25 +110: W 385;
        // d6 blocked by the king -70, c5 one rank behind and passed +50: 365.
        // B 500 + rook h8 32 +30 = 562.
        {"passer with a neighbour behind", "7r/3k4/3P4/2P5/8/2K5/8/8 w - -", -197},
        // Equal races (4 each): Black, not to move, queens first and its h1 queen sees the
        // king on c6: +875 -200. W 100 +16; B 100 +64 +675.
        {"pawn race tie", "8/8/2K5/8/P6p/8/4k3/8 w - -", -723},
        // Black to move. b7 unmoved with b6, b5 empty counts 7-1-1 = 5 < 6 (king h7 to b1):
        // +875 -250. f5/g5 level passers +40 each; neither outruns the king on e7.
        // W 200 +72 +71 +80 -30 king = 393; B 100 -21 +625 = 704.
        {"unstoppable unmoved pawn", "8/1p2k2K/8/5PP1/8/8/8/8 b - -", 311},
        // The same with a Black knight on b3 in the pawn's road: 6 -1 +1 = 6 is not below
        // the king's 6, so no race bonus. B +325 +50 (3 units up) and knight b3 -12 +5 +7
        // outpost: 454; W 393.
        {"obstructed race", "8/1p2k2K/8/5PP1/8/1n6/8/8 b - -", 61},
        // Endgame. Knight d5 -6 +6 +15 outpost, bishop c4 6 +4 +5 outpost; attack 5 + 4
        // x2 = 18. Rook d8 12 +6 +30 with attack 2 x2. W 950 -24 -30; B 800 -24 -30.
        {"outposts", "3r2k1/5ppp/8/3N4/2B5/8/5PPP/6K1 w - -", 146},
        // Black to move. W 1125 +100 (rook and knight against two bishops: 2 units up)
        // -24 -30 -15 (f2 blocked by Nf3) -1 knight +48 rook +4 attack = 1207.
        // B 950 +52 pair -24 -30 +6 +6 = 960.
        {"imbalance and bishop pair", "6k1/1b2bppp/8/8/8/5N2/5PPP/3R2K1 b - -", -247},
        // Endgame. W 600 +49 (a5); rook a1 24 +7 (weak a5 in view) +25 (passer in view).
        // B 500; rook a8 32 +16 (half open) +7 +10 (the enemy's weak passer in view).
        {"rooks and file pawns", "r7/8/5k2/P7/8/5K2/8/R7 w - -", 140},
        // Doubled a-pawns, judged from their owner's side. a4 5 -15 -4 +30, a5 8 -15 -6 -4
        // +60; a4 blocked by a5 as a weak pawn (-8) and as the rearmost passer (-25). Rook a1
        // 18 +7 (sees a4, not a5): 751. Rook a8 32 +16 +10 (sees a5, not a4): 558.
        {"rooks and doubled pawns", "r7/8/5k2/P7/P7/5K2/8/R7 w - -", 193},
        // King and pawns. d4 5 -10 +30, the black king two squares away -30, escorted by
        // its own king +60, king e3 +10: 165. h4 8 -4 +60, king d6 +10: 174. Neither
        // pawn outruns the enemy king.
        {"weak pawn near the king", "8/8/3k4/8/3P3p/4K3/8/8 w - -", -9},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(score_of(c.fen), c.score);
    }
}

// The pawn storm belongs to games where nobody can castle any more.
TEST(EvaluateTest, PawnStormOnlyWithoutCastlingRights) {
    auto engine = prepared_engine("5rk1/p1pq1ppp/2n5/1p6/6PP/5N2/PPP1QP2/2KR4 w - -");
    EXPECT_EQ(engine->evaluate(FULL_ALPHA, FULL_BETA), 53);
    // A right left to Black (not held at the root): no storm (W 21, B 15), and Black's
    // queen is not on d8 (-35).
    engine->castle_rights = CASTLE_BLACK_SHORT;
    EXPECT_EQ(engine->evaluate(FULL_ALPHA, FULL_BETA), 53 - 6 + 35);
}

// Castling terms compare with the rights the search started from.
TEST(EvaluateTest, CastlingComparedWithTheRootRights) {
    // From the Italian opening: White castles short, Black steps its king to f8. With the
    // opening tables still in force: castled +30 against lost rights -42, kings g1 10 and
    // f8 8, rooks W a1 -34 f1 -15, B a8 -19 h8 -49 (hemmed and shut in by Kf8).
    auto engine =
        prepared_engine("r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
    const std::pair<int, int> moves[] = {
        {  4,   6},
        {116, 117}
    };  // e1g1, e8f8
    for (const auto& [from, to] : moves) {
        const Move move = engine->move_from_squares(from, to, 0);
        ASSERT_FALSE(is_empty_move(move));
        engine->play_move(move);
    }
    ASSERT_EQ(engine->castled[WHITE], 1);
    ASSERT_EQ(engine->castle_rights, 0);
    EXPECT_EQ(engine->evaluate(FULL_ALPHA, FULL_BETA), 93);
}

// Random placements (one king each, at most one pawn of a side per file, at most two rooks
// and one queen a side so that the order of the piece lists cannot matter) must score the
// same as their colour mirror.
std::string random_fen(std::mt19937& rng) {
    char squares[64];
    std::fill(std::begin(squares), std::end(squares), '.');
    auto empty_square = [&](int lowest_rank, int highest_rank) {
        std::uniform_int_distribution<int> pick(8 * lowest_rank, 8 * highest_rank + 7);
        for (;;) {
            const int sq = pick(rng);
            if (squares[sq] == '.') {
                return sq;
            }
        }
    };
    for (const char* side_pieces : {"KRRQBBNN", "krrqbbnn"}) {
        for (const char* p = side_pieces; *p != '\0'; ++p) {
            if (*p == 'K' || *p == 'k' || rng() % 3 != 0) {
                squares[empty_square(0, 7)] = *p;
            }
        }
    }
    for (const char pawn : {'P', 'p'}) {
        for (int file = 0; file < 8; ++file) {
            if (rng() % 3 == 0) {
                continue;
            }
            for (int tries = 0; tries < 8; ++tries) {
                const int sq = 8 * static_cast<int>(1 + rng() % 6) + file;
                if (squares[sq] == '.') {
                    squares[sq] = pawn;
                    break;
                }
            }
        }
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int gap = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = squares[8 * rank + file];
            if (c == '.') {
                ++gap;
                continue;
            }
            if (gap != 0) {
                fen += char('0' + gap);
            }
            gap = 0;
            fen += c;
        }
        if (gap != 0) {
            fen += char('0' + gap);
        }
        fen += rank == 0 ? " " : "/";
    }
    const char* const rights[] = {"-", "KQkq", "K", "q", "Qk"};
    fen += rng() % 2 == 0 ? "w " : "b ";
    fen += rights[rng() % 5];
    return fen + " -";
}

TEST(EvaluateTest, RandomPositionsScoreLikeTheirMirror) {
    std::mt19937 rng(20261220);
    auto engine = test::board_engine();
    auto mirror = test::board_engine();
    for (int i = 0; i < 2000; ++i) {
        const std::string fen      = random_fen(rng);
        const std::string mirrored = test::mirror_fen(fen);
        engine->set_fen(fen.c_str());
        mirror->set_fen(mirrored.c_str());
        int scores[2];
        Engine* engines[2] = {engine.get(), mirror.get()};
        for (int k = 0; k < 2; ++k) {
            engines[k]->prepare_evaluation();
            engines[k]->select_stage_tables();
            scores[k] = engines[k]->evaluate(FULL_ALPHA, FULL_BETA);
        }
        ASSERT_EQ(scores[0], scores[1]) << fen << " | " << mirrored;
    }
}

// Positions no game reaches must still evaluate inside every table.
TEST(EvaluateTest, OddPositionsStayInBounds) {
    const char* const cases[] = {
        "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/8/k6K w - -",
        "P6P/8/8/8/8/8/8/p3k2p b - -",
        "8/8/8/8/8/8/8/8 w - -",
        "8/PPPPPPPP/PPPPPPPP/8/8/pppppppp/pppppppp/8 w - -",
        "rrrrkrrr/pppppppp/8/8/8/8/PPPPPPPP/RRRRKRRR w KQkq -",
        "bbbbkbbb/8/8/8/8/8/8/BBBBKBBB b - -",
    };
    for (const char* fen : cases) {
        SCOPED_TRACE(fen);
        auto engine     = prepared_engine(fen);
        const int score = engine->evaluate(FULL_ALPHA, FULL_BETA);
        EXPECT_GT(score, -30000);
        EXPECT_LT(score, 30000);
    }
}

}  // namespace
