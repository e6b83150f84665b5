// The transposition table: sizing, slot choice by side, replacement and age protection, the
// mate-distance adjustment, the packed flags and the probe's result codes.
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Three keys of one group (same low half) and one of another.
constexpr uint64_t KEY_A = 0x1111222200000045ULL;
// The low half is 0x45, as in KEY_A, so under the fixture's 1 MB mask of 0x3FFF these keys share
// group 69. The stored high half is what tells them apart, which lets a test crowd one group on
// purpose.
constexpr uint64_t KEY_B = 0x3333444400000045ULL;
constexpr uint64_t KEY_C = 0x5555666600000045ULL;

// Builds a move from bare squares; the tests need distinct squares, not legal moves. Piece and
// flags are filled in so that the round-trip test can show that a probe does not bring them back.
Move squares_move(int from, int to, int promotion = 0) {
    Move move;
    move.from      = static_cast<int8_t>(from);
    move.to        = static_cast<int8_t>(to);
    move.promotion = static_cast<int8_t>(promotion);
    move.piece     = promotion != 0 ? PAWN : KNIGHT;
    move.flags     = promotion != 0 ? MOVE_PAWN | MOVE_PROMOTION : 0;
    return move;
}

class HashTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine                     = std::make_unique<Engine>();
        // The size must be set before allocate_hash, which derives the group count from it: 1 MB
        // gives 1 << 14 groups. The capture swallows the size line it prints.
        engine->hash_table.size_mb = 1;
        test::StdoutCapture capture;
        engine->allocate_hash();
        capture.text();
    }

    // Reads the table directly, so a test can see which slot an entry went to and in what form.
    // The index is the low 32 bits of the key under a mask of group count minus one.
    const HashGroup& group_of(uint64_t key) const {
        return engine->hash_table
            .entries[static_cast<uint32_t>(key) & engine->hash_table.group_mask];
    }

    // Holds the outputs of one probe. Result, threat and stored depth start at values the tests do
    // not store, so an output left unwritten can be told from one set to 0.
    struct Probe {
        int result = -1;
        int score  = 0;
        Move move;
        int threat       = -1;
        int stored_depth = -99;  // left alone unless the depth-preferred slot answered
    };

    Probe probe(int side, uint64_t key, int depth, int ply, int alpha, int beta) {
        Probe p;
        p.result = engine->probe_hash(side, key, depth, ply, alpha, beta, p.score, p.move, p.threat,
                                      &p.stored_depth);
        return p;
    }

    // The id is the number of the search doing the store. Replacement compares it with the entry's
    // age, so tests pass a different id to stand for a later search.
    void store(int side, uint64_t key, int depth, int ply, int bound, int score, const Move& move,
               int threat, int id) {
        engine->store_hash(side, key, depth, ply, bound, score, move, threat, id);
    }

    std::unique_ptr<Engine> engine;
};

TEST(HashSizeTest, SizeIsLargestPowerOfTwoNotAboveSetting) {
    struct Case {
        int size_mb;
        uint32_t groups;
        const char* line;
    };
    // A group takes 64 bytes, so 48 MB would hold 786432 groups; the power of two below that is 1
    // << 19, which is 32 MB. A setting of 0 still yields one group, with mask 0, so indexing has
    // somewhere to go.
    const Case cases[] = {
        {  1, 1u << 14, "MAIN HASH TABLE:    1 MB\n"},
        {  8, 1u << 17, "MAIN HASH TABLE:    8 MB\n"},
        { 48, 1u << 19, "MAIN HASH TABLE:   32 MB\n"},
        {100, 1u << 20, "MAIN HASH TABLE:   64 MB\n"},
        {  0,        1, "MAIN HASH TABLE:    0 MB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_mb);
        auto engine                = std::make_unique<Engine>();
        engine->hash_table.size_mb = c.size_mb;
        // A nonzero count beforehand shows that allocation resets the hit counter, which
        // clear_hash does not do.
        engine->hash_table.hits    = 12;
        test::StdoutCapture capture;
        engine->allocate_hash();
        EXPECT_EQ(capture.text(), c.line);
        EXPECT_EQ(engine->hash_table.group_mask + 1, c.groups);
        EXPECT_EQ(engine->hash_table.hits, 0u);
        ASSERT_NE(engine->hash_table.entries, nullptr);
        // The last slot of the last group shows that the entries reach as far as the mask can
        // index and that they start out zeroed.
        const HashEntry last = engine->hash_table.entries[c.groups - 1].slot[3].load();
        EXPECT_EQ(last.key_low | last.key_high, 0u);
    }
}

TEST_F(HashTableTest, MateScoresAreStoredAsDistanceFromTheNode) {
    struct Case {
        int score;
        int stored;
        int read_at_ply_7;
    };
    // Storing at ply 5 moves a mate score 5 away from zero and reading at ply 7 moves it 7 back:
    // 9990 becomes 9995, then 9988. Only scores beyond 9940 in either direction are shifted, so
    // 9941 is stored as 9946 and read as 9939.
    const Case cases[] = {
        { 9990,  9995,  9988},
        {-9990, -9995, -9988},
        { 9940,  9940,  9940}, // the threshold itself is an ordinary score
        {-9940, -9940, -9940},
        { 9941,  9946,  9939},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        engine->clear_hash();
        store(WHITE, KEY_A, 4, 5, BOUND_LOWER, c.score, Move{}, 0, 1);
        // Slot 2 is White's depth-preferred slot. Reading it raw checks the stored form separately
        // from the adjustment made by the probe.
        EXPECT_EQ(group_of(KEY_A).slot[2].load().score, c.stored);
        const Probe p = probe(WHITE, KEY_A, 1, 7, -INF_SCORE, INF_SCORE);
        EXPECT_EQ(p.score, c.read_at_ply_7);
    }
}

TEST_F(HashTableTest, ProbeResultFollowsBoundDepthAndWindow) {
    struct Case {
        const char* name;
        int bound;
        int stored_depth;
        int score;
        int depth;
        int alpha;
        int beta;
        int expected;
    };
    // An exact mate score cuts off at any stored depth, but a lower-bound mate still needs the
    // full depth. An upper bound below beta gives HASH_NO_NULL even when somewhat shallow: up to 2
    // plies short at depth 8 and up to 3 at depth 10. At beta or above it is just HASH_FOUND.
    const Case cases[] = {
        {        "exact deep enough", BOUND_EXACT, 5,    30,  5, -100, 100,  BOUND_EXACT},
        {        "exact too shallow", BOUND_EXACT, 4,    30,  5, -100, 100,   HASH_FOUND},
        {   "exact mate too shallow", BOUND_EXACT, 1,  9990,  9, -100, 100,  BOUND_EXACT},
        {  "exact mated too shallow", BOUND_EXACT, 1, -9990,  9, -100, 100,  BOUND_EXACT},
        {            "lower at beta", BOUND_LOWER, 5,   100,  5, -100, 100,  BOUND_LOWER},
        {         "lower below beta", BOUND_LOWER, 5,    99,  5, -100, 100,   HASH_FOUND},
        {   "lower mate too shallow", BOUND_LOWER, 1,  9990,  9, -100, 100,   HASH_FOUND},
        {           "upper at alpha", BOUND_UPPER, 5,  -100,  5, -100, 100,  BOUND_UPPER},
        {        "upper above alpha", BOUND_UPPER, 5,   -99,  5, -100, 100, HASH_NO_NULL},
        { "upper 2 short at depth 8", BOUND_UPPER, 6,    20,  8, -100, 100, HASH_NO_NULL},
        { "upper 3 short at depth 8", BOUND_UPPER, 5,    20,  8, -100, 100,   HASH_FOUND},
        {"upper 4 short at depth 10", BOUND_UPPER, 6,    20, 10, -100, 100,   HASH_FOUND},
        {"upper 3 short at depth 10", BOUND_UPPER, 7,    20, 10, -100, 100, HASH_NO_NULL},
        {            "upper at beta", BOUND_UPPER, 6,   100,  8, -100, 100,   HASH_FOUND},
        {      "lower never no-null", BOUND_LOWER, 6,    20,  8, -100, 100,   HASH_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->clear_hash();
        // Both store and probe use ply 0, so the mate-distance adjustment changes nothing and the
        // row's score meets the window as written.
        store(BLACK, KEY_A, c.stored_depth, 0, c.bound, c.score, Move{}, 0, 1);
        EXPECT_EQ(probe(BLACK, KEY_A, c.depth, 0, c.alpha, c.beta).result, c.expected);
    }
}

TEST_F(HashTableTest, MissWritesNothingAndHitsCountEveryFind) {
    Probe p = probe(WHITE, KEY_A, 0, 0, -INF_SCORE, INF_SCORE);
    EXPECT_EQ(p.result, HASH_MISS);
    EXPECT_EQ(p.threat, -1);
    EXPECT_EQ(p.stored_depth, -99);
    EXPECT_EQ(engine->hash_table.hits, 0u);

    store(WHITE, KEY_A, 3, 0, BOUND_EXACT, 10, Move{}, 0, 1);
    probe(WHITE, KEY_A, 3, 0, -INF_SCORE, INF_SCORE);                 // cutoff
    probe(WHITE, KEY_A, 9, 0, -INF_SCORE, INF_SCORE);                 // no cutoff
    probe(BLACK, KEY_A, 3, 0, -INF_SCORE, INF_SCORE);                 // other side: miss
    // Bit 40 lies in the high half, so this key picks the same group and only the comparison of
    // the stored high half can reject it.
    probe(WHITE, KEY_A ^ (1ULL << 40), 3, 0, -INF_SCORE, INF_SCORE);  // high half differs
    // The count covers the cutoff and the find that was too shallow to cut; the two misses add
    // nothing.
    EXPECT_EQ(engine->hash_table.hits, 2u);
}

TEST_F(HashTableTest, MovePromotionAndThreatRoundTrip) {
    struct Case {
        Move move;
        int threat;
    };
    // The first two rows differ in promotion piece on the same squares, so the piece itself must
    // be stored, not just the fact of a promotion. The last row covers an entry without a move.
    const Case cases[] = {
        {squares_move(0x62,  0x72, KNIGHT), 1},
        {squares_move(0x62,  0x72,  QUEEN), 0},
        {squares_move(0x16, 0x35),       1},
        {           Move{},     0        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.move.promotion));
        engine->clear_hash();
        store(WHITE, KEY_B, 6, 0, BOUND_UPPER, -30, c.move, c.threat, 4);
        // The score of -30 is below alpha 0, so this probe cuts off, yet move, threat and stored
        // depth must still be filled in.
        const Probe p = probe(WHITE, KEY_B, 1, 0, 0, INF_SCORE);
        EXPECT_EQ(p.move.from, c.move.from);
        EXPECT_EQ(p.move.to, c.move.to);
        EXPECT_EQ(p.move.promotion, c.move.promotion);
        // The table returns squares and promotion only; whoever uses the move has to rebuild
        // piece, captured piece and flags from the position.
        EXPECT_EQ(p.move.piece | p.move.captured | p.move.flags, 0);
        EXPECT_EQ(p.threat, c.threat);
        EXPECT_EQ(p.stored_depth, 6);
        EXPECT_EQ(p.result, BOUND_UPPER);
    }
}

TEST_F(HashTableTest, SidesUseTheirOwnSlotsAndNeverDisplaceEachOther) {
    // Same key, both sides, each side storing several times at falling depths and later ids.
    for (int round = 0; round < 3; ++round) {
        // The to-square changes with each round because an old entry with the same squares would
        // be dropped instead of pushed down.
        store(WHITE, KEY_A, 9 - round, 0, BOUND_EXACT, 100 + round, squares_move(1, 16 + round), 0,
              round);
        store(BLACK, KEY_A, 9 - round, 0, BOUND_EXACT, -200 - round, squares_move(6, 20 + round), 0,
              round);
    }
    const Probe white = probe(WHITE, KEY_A, 0, 0, -INF_SCORE, INF_SCORE);
    const Probe black = probe(BLACK, KEY_A, 0, 0, -INF_SCORE, INF_SCORE);
    // The last round has the lowest depth, 7 against 9, and still holds the main slot: a different
    // id outweighs depth.
    EXPECT_EQ(white.score, 102);
    EXPECT_EQ(white.move.from, 1);
    EXPECT_EQ(black.score, -202);
    EXPECT_EQ(black.move.from, 6);
    const HashGroup& group = group_of(KEY_A);
    // White uses slots 0 and 2, Black 1 and 3. The higher slot of each pair is depth-preferred,
    // the lower one always-replace.
    EXPECT_EQ(group.slot[2].load().score, 102);
    EXPECT_EQ(group.slot[3].load().score, -202);
    EXPECT_EQ(group.slot[0].load().score, 101);  // pushed down by the later id
    EXPECT_EQ(group.slot[1].load().score, -201);
}

TEST_F(HashTableTest, ShallowerStoreOfTheSameSearchGoesToTheAlwaysReplaceSlot) {
    // An id above 127 exercises the 8-bit comparison of the age.
    constexpr int ID = 200;
    store(WHITE, KEY_A, 6, 0, BOUND_EXACT, 11, squares_move(1, 18), 0, ID);
    // Same id and depth 3 against 6, so this entry may not take slot 2 and goes to slot 0 instead.
    store(WHITE, KEY_B, 3, 0, BOUND_EXACT, 22, squares_move(6, 21), 0, ID);
    const Probe a = probe(WHITE, KEY_A, 0, 0, -INF_SCORE, INF_SCORE);
    const Probe b = probe(WHITE, KEY_B, 0, 0, -INF_SCORE, INF_SCORE);
    EXPECT_EQ(a.score, 11);
    // Read as a signed byte, 200 would be -56 and look like another search; KEY_A would then have
    // been pushed down and would report no depth.
    EXPECT_EQ(a.stored_depth, 6);
    EXPECT_EQ(b.score, 22);
    EXPECT_EQ(b.stored_depth, -99);  // from the always-replace slot: no depth reported
    // Entries in the always-replace slot carry age 0 rather than the id of the search that stored
    // them.
    EXPECT_EQ(group_of(KEY_A).slot[0].load().age, 0);

    // The always-replace slot takes every such store, the newest winning.
    store(WHITE, KEY_C, 2, 0, BOUND_EXACT, 33, squares_move(6, 23), 0, ID);
    EXPECT_EQ(probe(WHITE, KEY_B, 0, 0, -INF_SCORE, INF_SCORE).result, HASH_MISS);
    EXPECT_EQ(probe(WHITE, KEY_C, 0, 0, -INF_SCORE, INF_SCORE).score, 33);
    EXPECT_EQ(probe(WHITE, KEY_A, 0, 0, -INF_SCORE, INF_SCORE).score, 11);
}

TEST_F(HashTableTest, LaterSearchReplacesAndPushesDownUnlessSameSquares) {
    struct Case {
        const char* name;
        int old_from, old_to, old_promotion;
        int new_from, new_to, new_promotion;
        bool old_kept;
    };
    // Only the from and to squares are compared. When they match, the old entry is lost even if
    // the promotion piece differs; otherwise it moves down and overwrites what was in the lower
    // slot.
    const Case cases[] = {
        {                   "other move",    1,   18,     0,    6,   21,      0,  true},
        {              "other to-square",    1,   18,     0,    1,   16,      0,  true},
        {                 "same squares",    1,   18,     0,    1,   18,      0, false},
        {"same squares, other promotion", 0x62, 0x72, QUEEN, 0x62, 0x72, KNIGHT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->clear_hash();
        store(BLACK, KEY_C, 2, 0, BOUND_LOWER, 5, squares_move(3, 4), 0, 7);  // pushed down next
        // Deeper than KEY_C under the same id, so it takes slot 3 and pushes KEY_C down to slot 1.
        store(BLACK, KEY_A, 6, 0, BOUND_EXACT, 11,
              squares_move(c.old_from, c.old_to, c.old_promotion), 1, 7);
        // Shallower than KEY_A, but id 8 against age 7 makes it replace slot 3 anyway. What
        // happens to KEY_A then depends on the squares.
        store(BLACK, KEY_B, 3, 0, BOUND_EXACT, 22,
              squares_move(c.new_from, c.new_to, c.new_promotion), 0, 8);
        const HashGroup& group = group_of(KEY_A);
        EXPECT_EQ(group.slot[3].load().key_high, static_cast<uint32_t>(KEY_B >> 32));
        EXPECT_EQ(group.slot[3].load().age, 8);
        const Probe old_entry = probe(BLACK, KEY_A, 0, 0, -INF_SCORE, INF_SCORE);
        const Probe displaced = probe(BLACK, KEY_C, 0, 0, -INF_SCORE, INF_SCORE);
        if (c.old_kept) {
            EXPECT_EQ(old_entry.score, 11);
            EXPECT_EQ(old_entry.threat, 1);
            EXPECT_EQ(old_entry.stored_depth, -99);
            // The pushed-down entry keeps its depth of 6 in the table, although the probe above
            // leaves the reported depth untouched for this slot.
            EXPECT_EQ(group.slot[1].load().depth, 6);
            EXPECT_EQ(displaced.result, HASH_MISS);
        } else {
            EXPECT_EQ(old_entry.result, HASH_MISS);
            // With KEY_A dropped, nothing was written to slot 1, so KEY_C survives there.
            EXPECT_EQ(displaced.score, 5);
        }
    }
}

TEST_F(HashTableTest, ClearEmptiesEveryEntryButKeepsHits) {
    store(WHITE, KEY_A, 6, 0, BOUND_EXACT, 11, squares_move(1, 18), 0, 3);
    store(BLACK, KEY_B, 6, 0, BOUND_EXACT, 11, squares_move(1, 18), 0, 3);
    probe(WHITE, KEY_A, 0, 0, -INF_SCORE, INF_SCORE);
    engine->clear_hash();
    // The single find before the clear is still counted, so the counter can run across clears.
    EXPECT_EQ(engine->hash_table.hits, 1u);
    EXPECT_EQ(probe(WHITE, KEY_A, 0, 0, -INF_SCORE, INF_SCORE).result, HASH_MISS);
    EXPECT_EQ(probe(BLACK, KEY_B, 0, 0, -INF_SCORE, INF_SCORE).result, HASH_MISS);
    const HashEntry deep = group_of(KEY_A).slot[2].load();
    EXPECT_EQ(deep.age, 0);
    EXPECT_EQ(deep.flags, 0);
}

// No allocate_hash here: the store is dropped, the probe answers HASH_MISS and the clear returns.
// The probe also leaves out the stored-depth pointer, which is optional.
TEST(HashTableUnallocatedTest, ProbeAndStoreWithoutTableAreHarmless) {
    auto engine = std::make_unique<Engine>();
    int score   = 0;
    int threat  = 0;
    Move move;
    engine->store_hash(WHITE, KEY_A, 3, 0, BOUND_EXACT, 5, Move{}, 0, 1);
    EXPECT_EQ(engine->probe_hash(WHITE, KEY_A, 0, 0, -1, 1, score, move, threat), HASH_MISS);
    engine->clear_hash();
}

}  // namespace
