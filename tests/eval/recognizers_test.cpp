// The endgame recognizers: which material reaches which rule, and the verdict of each rule on
// real positions, checked for both sides to move and again with the colours exchanged.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct Verdict {
    int code;
    int score;  // not compared when the code is NO_VERDICT
};

constexpr Verdict NONE = {NO_VERDICT, 0};
constexpr Verdict DRAW = {BOUND_EXACT, 0};

constexpr Verdict at_least(int v) {
    return {BOUND_LOWER, v};
}
constexpr Verdict at_most(int v) {
    return {BOUND_UPPER, v};
}

std::unique_ptr<Engine> recognizing_engine(const std::string& fen) {
    auto engine = test::board_engine(fen.c_str());
    engine->init_recognizers();
    return engine;
}

void expect_verdict(const std::string& fen, Verdict expected) {
    SCOPED_TRACE(fen);
    auto engine    = recognizing_engine(fen);
    int score      = 12345;
    const int code = engine->recognize(score);
    EXPECT_EQ(code, expected.code);
    if (expected.code != NO_VERDICT && code == expected.code) {
        EXPECT_EQ(score, expected.score);
    }
}

struct Row {
    const char* what;
    const char* placement;  // the strong side is White unless the row says otherwise
    Verdict white_to_move;
    Verdict black_to_move;
};

// Scores are from the side to move's view: a lower bound v for the strong side reads
// at_least(v) with it to move and at_most(-v) with the other side to move; "cannot win"
// reads at_most(0) and at_least(0).
// clang-format off
const Row ROWS[] = {
    {"K v K", "8/8/8/4k3/8/8/8/4K3", DRAW, DRAW},
    {"KN v K", "8/8/8/4k3/8/8/8/1N2K3", DRAW, DRAW},
    {"KNN v K", "8/8/8/4k3/8/8/8/1N2KN2", DRAW, DRAW},
    {"KNNN v K", "8/8/8/4k3/8/8/8/1N1NKN2", NONE, NONE},
    {"KBB v K on one colour", "8/8/8/4k3/8/4B3/8/2B1K3", DRAW, DRAW},
    // 650 + 350 - 25 x 3 (e5 from the edge) - 13 x 4 (kings apart)
    {"KBB v K on both colours", "8/8/8/4k3/8/8/8/2B1KB2", at_least(873), at_most(-873)},
    // On the edge with the kings two apart the bare king to move may be stalemated.
    {"KBB v K, bare king on the edge", "4k3/8/4K3/8/8/8/8/2B2B2", at_least(974), NONE},
    {"KBB v K, a bishop beside the bare king", "8/8/8/4k3/3B4/8/8/4KB2", NONE, NONE},
    // The list visits c1 and b7 first; with both colours seen, d4 beside the king is not
    // looked at. 975 + 350 - 75 - 52.
    {"KBBB v K, pair complete before the attacked bishop", "8/1B6/8/4k3/3B4/8/8/2B1K3",
     at_least(1198), at_most(-1198)},
    {"KB v KN", "8/8/3n4/4k3/8/8/8/2B1K3", DRAW, DRAW},
    {"KBN v KN", "8/8/3n4/4k3/8/8/8/1NB1K3", DRAW, DRAW},
    {"KBN v KB", "8/8/3b4/4k3/8/8/8/1NB1K3", DRAW, DRAW},
    {"KBN v KBN shares the two-sided rule", "8/8/2bn4/4k3/8/8/8/1NB1K3", DRAW, DRAW},
    // White to move takes the knight and is left with bishop and knight.
    {"KBN v KN, the knight hangs", "1k6/8/2B1N3/8/8/5n2/8/1K6", NONE, DRAW},
    {"KBB v KNN: bishop counts two apart", "8/8/3nn3/4k3/8/8/8/2B1KB2", NONE, NONE},
    // Dark bishop: 650 + 300 - 25 x corner distance - 13 x 3; a1 is the bishop's corner (0),
    // h1 the other one (7): the bounds differ by 175.
    {"KBN v K in the bishop's corner", "8/8/6N1/2B5/8/3K4/8/k7", at_least(911), at_most(-911)},
    {"KBN v K in the other corner", "8/8/6N1/2B5/8/4K3/8/7k", at_least(736), at_most(-736)},
    {"KBN v K, bare king to move beside the knight", "8/8/8/2B5/8/3K4/1N6/k7", at_least(911), NONE},
    {"KBP, wrong bishop, king in the corner", "k7/8/8/P7/8/8/8/2B1K3", DRAW, DRAW},
    {"KBP, right bishop", "k7/8/8/P7/8/8/8/4KB2", NONE, NONE},
    // The bare king three steps from a8, the pawn four: the king holds only with the move.
    {"KBP, wrong bishop, the tempo decides", "8/8/3k4/8/P7/8/8/2B1K3", NONE, DRAW},
    // Level with the pawn the king is shut out: a6 guards b7, the bishop c7.
    {"KBP, wrong bishop, a level race", "3B4/8/P1k5/8/8/8/8/1K6", NONE, NONE},
    {"KBP, pawns on both rook files", "k7/8/8/P6P/8/8/8/2B1K3", NONE, NONE},
    {"KBP v KB, wrong bishop against a light one", "k7/8/8/P7/8/5b2/8/2B1K3", DRAW, DRAW},
    // The strong side to move takes the defending bishop with the pawn.
    {"KBP v KB, the defending bishop hangs", "k7/8/8/1b6/P7/8/8/2B1K3", NONE, DRAW},
    // Be6 holds f7 and g8, h6 will hold g7: the king three steps away does not get in.
    {"KBPP, the king shut out", "4k3/8/4B3/3K3P/7P/8/8/8", NONE, NONE},
    {"KBPP, the king in the corner", "7k/8/8/7P/7P/8/8/4KB2", DRAW, DRAW},
    // The queen against a Black pawn on its seventh rank.
    {"KQ v KP on the a-file", "3Q3K/8/8/8/8/8/p7/1k6", DRAW, DRAW},
    {"KQ v KP on the c-file", "3Q3K/8/8/8/8/8/2p5/1k6", DRAW, DRAW},
    {"KQ v KP on the f-file", "3Q3K/8/8/8/8/8/5p2/6k1", DRAW, DRAW},
    {"KQ v KP on the h-file", "3Q3K/8/8/8/8/8/7p/6k1", DRAW, DRAW},
    {"KQ v KP on the b-file", "3Q3K/8/8/8/8/8/1p6/k7", NONE, NONE},
    {"KQ v KP on the e-file", "3Q3K/8/8/8/8/8/4p3/5k2", NONE, NONE},
    {"KQ v KP on the g-file", "3Q3K/8/8/8/8/8/6p1/7k", NONE, NONE},
    {"KQ v KP, king behind the pawn", "3Q3K/8/8/8/8/2k5/2p5/8", NONE, NONE},
    {"KQ v KP, pawn on its sixth rank", "3Q3K/8/8/8/8/2p5/1k6/8", NONE, NONE},
    {"KQ v KP, the strong king near", "3Q4/8/8/8/3K4/8/2p5/1k6", NONE, NONE},
    {"KQ v KP, the king in front of a rook pawn", "3Q3K/8/8/8/8/8/p7/k7", NONE, NONE},
    {"KQ v KP, the king away from the corner", "4Q2K/8/8/8/8/8/2p5/3k4", NONE, NONE},
    // The pawn side to move takes a queen left en prise and wins; with the queen side to move
    // she gets away and the draw stands.
    {"KQ v KP, the king can take the queen", "8/8/8/8/8/8/Qkp5/7K", DRAW, NONE},
    {"KQ v KP, the pawn can take the queen as it promotes", "8/8/8/8/8/8/1kp4K/3Q4", DRAW, NONE},
    // A king near enough to guard the queen is near enough to help her win: no draw either way.
    {"KQ v KP, the queen beside the king but guarded", "8/8/8/8/K7/Q7/1kp5/8", NONE, NONE},
    {"KN v KP", "8/8/4k3/8/3p4/8/8/1N2K3", at_most(0), at_least(0)},
    {"KNN v KP", "8/8/4k3/8/3p4/8/8/1N2KN2", NONE, NONE},
    {"KN v KPP", "8/8/4k3/8/3pp3/8/8/1N2K3", NONE, NONE},
    {"KB v KP", "8/8/4k3/8/3p4/8/8/2B1K3", at_most(0), at_least(0)},
    {"KB v KPP", "8/8/4k3/8/3pp3/8/8/2B1K3", at_most(0), at_least(0)},
    {"KBB v KP", "8/8/4k3/8/3p4/8/8/2B1KB2", NONE, NONE},
    // 875 - 50 x count; count 3 for a d5 pawn.
    {"KPK outside the square", "8/8/8/3P4/8/8/8/K6k", at_least(725), at_most(-725)},
    {"KPK on the square's edge", "8/8/8/3P3k/8/8/8/K7", at_least(725), NONE},
    {"KPK from the starting rank", "8/8/8/8/8/8/3P4/K6k", at_least(625), at_most(-625)},
    {"KPK with the king in front of the pawn", "8/3K4/8/3P4/8/8/8/7k",
     at_least(675), at_most(-675)},
    {"KPK rook pawn, king beside the corner", "8/1K6/3k4/P7/8/8/8/8", at_least(725), at_most(-725)},
    {"KPK rook pawn, king off the b-file", "8/2K5/8/P2k4/8/8/8/8", NONE, NONE},
    {"KPK key square on the sixth rank", "3k4/8/4K3/8/4P3/8/8/8", at_least(625), at_most(-625)},
    {"KPK key square two ranks ahead", "8/8/4k3/8/4K3/8/4P3/8", at_least(575), at_most(-575)},
    {"KPK one rank ahead on the sixth", "4k3/8/4K3/4P3/8/8/8/8", at_least(675), at_most(-675)},
    {"KPK, the bare king nearer the pawn", "8/8/2K5/4k3/4P3/8/8/8", NONE, NONE},
    // The kings in opposition: the side to move gives it up, so only Black to move loses.
    {"KPK opposition", "8/4k3/8/4K3/4P3/8/8/8", NONE, at_most(-625)},
    // The bare king to move takes an unguarded pawn beside it, inside or outside the square.
    {"KPK, the pawn falls", "8/8/8/8/8/8/2P5/K1k5", at_least(625), NONE},
    {"KPK, the strong king off the key squares", "8/8/8/2k5/K7/8/2P5/8", NONE, NONE},
    // The bare king to move is a step nearer the corner than the count says.
    {"KPK rook pawn, the race to the corner", "8/8/8/8/6k1/1K6/P7/8", at_least(625), NONE},
    {"KPK rook pawn, the bare king nearer the pawn", "8/1K6/8/8/8/2k5/P7/8", NONE, NONE},
    {"KPPK", "8/8/4k3/8/3PP3/8/8/4K3", NONE, NONE},
    {"KRR v K has no rule", "8/8/8/4k3/8/8/8/R3K2R", NONE, NONE},
    {"KQ v KR has no rule", "8/8/8/4k3/8/8/8/r2QK3", NONE, NONE},
};
// clang-format on

TEST(RecognizerTest, VerdictsForBothSidesToMoveAndBothColours) {
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.what);
        const std::string white = std::string(row.placement) + " w - -";
        const std::string black = std::string(row.placement) + " b - -";
        expect_verdict(white, row.white_to_move);
        expect_verdict(black, row.black_to_move);
        // With the colours exchanged and the other side to move the mover sees the same game.
        expect_verdict(test::mirror_fen(white), row.white_to_move);
        expect_verdict(test::mirror_fen(black), row.black_to_move);
    }
}

TEST(RecognizerTest, TableSendsEachPairOfSetsToItsRule) {
    struct Case {
        const char* fen;
        Recognizer expected;  // nullptr: the pair was never entered
    };
    const Case cases[] = {
        {    "8/8/8/4k3/8/8/8/R3K2R w - -",  &Engine::no_recognizer},
        {   "8/8/8/4k3/8/8/8/2B1KB2 w - -",  &Engine::recognize_kbk},
        {"8/8/2bn4/4k3/8/8/8/1NB1K3 w - -", &Engine::recognize_kbnk},
        { "8/8/3nn3/4k3/8/8/8/2B1K3 w - -", &Engine::recognize_kbnk},
        {    "k7/8/8/P7/8/8/8/2B1K3 w - -",  &Engine::recognize_kbp},
        {  "k7/8/8/P7/8/5b2/8/2B1K3 w - -",  &Engine::recognize_kbp},
        {  "8/8/4k3/8/3p4/8/8/2B1K3 w - -",  &Engine::recognize_kbp},
        {  "8/8/4k3/8/3p4/8/8/1N2K3 w - -", &Engine::recognize_knkp},
        {    "3Q3K/8/8/8/8/8/p7/1k6 w - -", &Engine::recognize_kqkp},
        {      "8/8/8/3P4/8/8/8/K6k w - -",  &Engine::recognize_kpk},
 // Pairs with pawns that were not entered, though their slots hold a rule.
        {    "8/8/4k3/p7/P7/8/8/4K3 w - -",                 nullptr},
        {  "8/8/4k3/p7/P7/8/8/2B1K3 w - -",                 nullptr},
        {  "3q3k/8/8/8/8/8/P7/1K1Q4 w - -",                 nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine        = recognizing_engine(c.fen);
        const uint32_t a   = engine->piece_types[WHITE];
        const uint32_t b   = engine->piece_types[BLACK];
        const bool entered = ((engine->recognizer_masks[a] >> b) & 1) != 0;
        EXPECT_EQ(entered, c.expected != nullptr);
        if (c.expected != nullptr) {
            EXPECT_TRUE(engine->recognizers[recognizer_slot(a, b)] == c.expected);
        }
        int score = 0;
        if (c.expected == nullptr) {
            EXPECT_EQ(engine->recognize(score), NO_VERDICT);
        }
    }
}

TEST(RecognizerTest, EngineWithoutTheTableFindsNoRule) {
    auto engine = test::board_engine("8/8/8/4k3/8/8/8/4K3 w - -");
    int score   = 0;
    EXPECT_EQ(engine->recognize(score), NO_VERDICT);
}

}  // namespace
