// Distinct keys counted in bounded memory, and the positions a book build could not store.
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "book/distinct_keys.h"
#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

// Buffers from two keys (a run nearly every key) to larger than the input (no run at all);
// the keys repeat, so runs overlap and buffers fill with repeats.
TEST(DistinctKeysTest, CountsEveryKeyOnceWhateverTheBuffer) {
    for (const size_t buffer : {size_t{2}, size_t{3}, size_t{64}, size_t{1000}, size_t{1} << 16}) {
        SCOPED_TRACE(buffer);
        std::mt19937_64 random(11);
        std::set<uint64_t> seen;
        DistinctKeys keys(buffer);
        for (int i = 0; i < 20000; ++i) {
            // Half the adds come from a small pool, so repeats land in different runs.
            const uint64_t key = i % 2 == 0 ? random() % 700 : random();
            keys.add(key);
            seen.insert(key);
        }
        for (const uint64_t extreme : {uint64_t{0}, UINT64_MAX, uint64_t{0}, UINT64_MAX}) {
            keys.add(extreme);
            seen.insert(extreme);
        }
        EXPECT_EQ(keys.count(), seen.size());
        EXPECT_TRUE(keys.exact());
        // Counting again, or after more keys, still counts each once.
        keys.add(5);
        seen.insert(5);
        EXPECT_EQ(keys.count(), seen.size());
    }
    DistinctKeys none;
    EXPECT_EQ(none.count(), 0u);
}

// Random games on tables of 64 slots: every distinct position of the games is either the one
// record of its slot or counted as not stored.
TEST(LostPositionsTest, EveryDistinctPositionIsStoredOrCounted) {
    constexpr uint32_t ENTRIES = 64;
    std::mt19937 random(3);
    auto board = test::board_engine();
    std::set<std::string> positions;  // FENs: placement, side, castling rights and ep square
    std::string pgn;
    for (int game = 0; game < 300; ++game) {
        board->set_fen(START_FEN);
        board->reset_history();
        pgn += std::string("[White \"a\"]\n[Result \"") + (game % 3 == 0 ? "1-0" : "0-1") + "\"]\n";
        for (int ply = 0; ply < 10; ++ply) {
            Move moves[MAX_MOVES];
            int count = 0;
            board->generate_legal_moves(moves, count);
            if (count == 0) {
                break;
            }
            const Move move = moves[random() % count];
            char text[8];
            Engine::move_to_text(move, text);
            pgn += std::string(text) + " ";
            board->play_move(move);
            char fen[128];
            board->get_fen(fen);
            positions.insert(fen);
        }
        pgn += "\n";
    }

    test::ScratchDir dir;
    dir.write_file("games.pgn", pgn);
    auto engine = test::board_engine();
    for (auto& table : engine->book_tables) {
        table.reset(new BookEntry[ENTRIES]);
    }
    engine->book_mask = ENTRIES - 1;
    test::StdoutCapture capture;
    engine->build_from_pgn("games.pgn");
    const std::string out = capture.text();

    size_t stored = 0;
    for (const auto& table : engine->book_tables) {
        for (uint32_t i = 0; i < ENTRIES; ++i) {
            stored += table[i].wins + table[i].losses + table[i].draws != 0 ? 1 : 0;
        }
    }
    ASSERT_GT(positions.size(), 2 * ENTRIES);
    EXPECT_EQ(out, "300 games added to book\n" + std::to_string(positions.size() - stored) +
                       " positions not stored: their book slots were taken (BOOK_CACHE is 0 MB)\n");
}

}  // namespace
