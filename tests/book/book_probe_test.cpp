// The book move chooser's weights: the frequency factors against the spread of played counts,
// the random term, learning, and which move goes to the front of the root list.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

struct Candidate {
    const char* move;
    uint16_t wins;
    uint16_t losses;
    uint16_t draws;
    uint16_t learn;
};

// The start position with White's candidates filed in a 1024-slot book and the legal root
// moves listed as think lists them.
std::unique_ptr<Engine> chooser_engine(const std::vector<Candidate>& candidates) {
    auto engine = test::board_engine();
    for (auto& table : engine->book_tables) {
        table.reset(new BookEntry[1024]);
    }
    engine->book_mask = 1023;
    for (const Candidate& c : candidates) {
        const Move move = test::find_move(*engine, c.move);
        engine->play_move(move);
        BookEntry& slot = engine->book_tables[0][engine->hash_key & 1023];
        slot.key_low    = static_cast<uint32_t>(engine->hash_key);
        slot.key_high   = static_cast<uint32_t>(engine->hash_key >> 32);
        slot.wins       = c.wins;
        slot.losses     = c.losses;
        slot.draws      = c.draws;
        slot.learn      = c.learn;
        engine->take_back();
    }
    PlyRecord& root = engine->ply_records[0];
    engine->generate_legal_moves(root.moves, root.move_count);
    return engine;
}

int64_t weight_of(Engine& engine, const char* move) {
    const PlyRecord& root = engine.ply_records[0];
    for (int i = 0; i < root.move_count; ++i) {
        char text[8];
        Engine::move_to_text(root.moves[i], text);
        if (strcmp(text, move) == 0) {
            return root.scores[i];
        }
    }
    ADD_FAILURE() << "no root move " << move;
    return -1;
}

std::string text_of(const Move& move) {
    char text[8];
    Engine::move_to_text(move, text);
    return text;
}

// Over many seeds each weight stays within its score times its factor plus 0 to 5 points,
// scaled by learning; the heaviest move is returned and stands first in the list.
TEST(BookChooserTest, WeightsFollowScoreFrequencyAndLearning) {
    struct Case {
        const char* name;
        std::vector<Candidate> book;
        struct Expected {
            const char* move;
            int64_t low;
            int64_t high;
        };
        std::vector<Expected> weights;
    };
    const Case cases[] = {
        {              "3/1/2 alone: 66.67 x 0.8 (no spread)",{{"e2e4", 3, 1, 2, 100}},             {{"e2e4", 53, 58}}                                                                                        },
        {             "an odd draw is dropped before halving", {{"e2e4", 0, 0, 3, 100}},                                       {{"e2e4", 26, 31}}},
        {"played 2, 5 and 9 times: rare, middle and frequent",
         {{"a2a3", 2, 0, 0, 100}, {"b2b3", 5, 0, 0, 100}, {"c2c3", 9, 0, 0, 100}},
         {{"a2a3", 80, 85}, {"b2b3", 100, 105}, {"c2c3", 120, 125}, {"d2d4", 0, 0}}                                                              },
        {             "learning scales score and random term",
         {{"e2e4", 1, 0, 0, 150}, {"d2d4", 1, 0, 0, 50}},
         {{"e2e4", 120, 127}, {"d2d4", 40, 42}}                                                                                                  },
        {         "losses alone and learning 0 weigh nothing",
         {{"e2e4", 0, 4, 0, 100}, {"d2d4", 7, 0, 0, 0}},
         {{"e2e4", 0, 0}, {"d2d4", 0, 0}}                                                                                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            auto engine = chooser_engine(c.book);
            seed_random(seed);
            const Move chosen = engine->choose_book_move();
            int64_t best      = 0;
            for (const auto& w : c.weights) {
                const int64_t weight = weight_of(*engine, w.move);
                ASSERT_GE(weight, w.low) << w.move << " seed " << seed;
                ASSERT_LE(weight, w.high) << w.move << " seed " << seed;
                best = std::max(best, weight);
            }
            EXPECT_EQ(engine->ply_records[0].scores[0], best);
            if (best > 0) {
                EXPECT_EQ(text_of(chosen), text_of(engine->ply_records[0].moves[0]));
            } else {
                EXPECT_TRUE(is_empty_move(chosen));
            }
        }
    }
}

// Without a weight above 0 the first move keeps its place (the first of equals) and nothing
// is chosen.
TEST(BookChooserTest, NoWeightLeavesTheListInOrder) {
    auto engine            = chooser_engine({
                   {"g1f3", 1, 0, 0, 0},
                   {"e2e4", 1, 0, 0, 0}
    });
    const PlyRecord before = engine->ply_records[0];
    EXPECT_TRUE(is_empty_move(engine->choose_book_move()));
    const PlyRecord& after = engine->ply_records[0];
    ASSERT_EQ(after.move_count, before.move_count);
    for (int i = 0; i < after.move_count; ++i) {
        EXPECT_EQ(text_of(after.moves[i]), text_of(before.moves[i]));
    }
}

// Learning's callers pass 1 for a White win, 2 for a Black win; any other outcome is a draw.
TEST(BookLearningTest, AnyOtherOutcomeIsADraw) {
    for (const int outcome : {0, 4, -1}) {
        SCOPED_TRACE(outcome);
        test::ScratchDir dir;
        auto engine = chooser_engine({});
        engine->play_move(test::find_move(*engine, "e2e4"));
        engine->learn_from_result(outcome);
        for (const auto& table : engine->book_tables) {
            const BookEntry& slot = table[engine->hash_key & 1023];
            EXPECT_EQ(slot.wins, 0);
            EXPECT_EQ(slot.losses, 0);
            EXPECT_EQ(slot.draws, 1);
            EXPECT_EQ(slot.learn, 100);
        }
    }
}

}  // namespace
