// Polyglot books: the position key against the format's published values, the reader against
// a book made by another program, files that are no such book, and the move choice.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

const std::string DATA = std::string(VELKORAN_TEST_DATA) + "/polyglot/";

std::string uci_of(const Move& move) {
    char text[8];
    move_to_uci(move, text);
    return text;
}

// The position after coordinate moves from the start; "-" is the start itself.
void play_line(Engine& engine, const std::string& line) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        if (word != "-") {
            engine.play_move(test::find_move(engine, word.c_str()));
        }
    }
}

// The code of a move in coordinate form as the format writes it, worked out here from the
// squares alone so that it checks the engine's own conversions.
uint16_t code_of(const std::string& move) {
    const int from_file = move[0] - 'a';
    const int from_rank = move[1] - '1';
    const int to_file   = move[2] - 'a';
    const int to_rank   = move[3] - '1';
    const int promotion =
        move.size() > 4 ? static_cast<int>(std::string(" nbrq").find(move[4])) : 0;
    return static_cast<uint16_t>(to_file | to_rank << 3 | from_file << 6 | from_rank << 9 |
                                 promotion << 12);
}

struct RawEntry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

std::string book_bytes(const std::vector<RawEntry>& entries) {
    std::string bytes;
    for (const RawEntry& e : entries) {
        for (int i = 7; i >= 0; --i) {
            bytes += static_cast<char>(e.key >> (8 * i));
        }
        bytes += static_cast<char>(e.move >> 8);
        bytes += static_cast<char>(e.move);
        bytes += static_cast<char>(e.weight >> 8);
        bytes += static_cast<char>(e.weight);
        bytes += std::string(4, '\0');
    }
    return bytes;
}

uint64_t start_key() {
    auto engine = test::board_engine();
    return engine->polyglot_key();
}

// Entries of the start position, written as a book in the scratch folder and opened.
std::unique_ptr<Engine> start_book(const test::ScratchDir& dir,
                                   const std::vector<std::pair<std::string, uint16_t>>& moves) {
    std::vector<RawEntry> entries;
    const uint64_t key = start_key();
    entries.push_back({key - 1, code_of("a2a3"), 7});  // a position before, in key order
    for (const auto& [move, weight] : moves) {
        entries.push_back({key, code_of(move), weight});
    }
    entries.push_back({key + 1, code_of("h2h3"), 7});
    dir.write_file("book.bin", book_bytes(entries));
    auto engine = test::board_engine();
    EXPECT_TRUE(engine->open_polyglot_book("book.bin"));
    PlyRecord& root = engine->ply_records[0];
    engine->generate_legal_moves(root.moves, root.move_count);
    return engine;
}

TEST(PolyglotKeyTest, PublishedCheckValues) {
    std::ifstream in(DATA + "check_keys.txt");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t last = line.rfind(' ');
        SCOPED_TRACE(line);
        auto engine = test::board_engine();
        play_line(*engine, line.substr(0, last));
        EXPECT_EQ(engine->polyglot_key(), std::stoull(line.substr(last + 1), nullptr, 16));
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no check values read";
}

// The en-passant file counts only with a pawn beside the one that moved two squares, and
// castling rights and the side to move each change the key.
TEST(PolyglotKeyTest, EnPassantCountsOnlyWithAPawnBeside) {
    struct Case {
        const char* fen_a;
        const char* fen_b;
        bool same;
    };
    const Case cases[] = {
        { "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -",  true                                     },
        {"rnbqkbnr/ppp1pppp/8/8/2Pp4/8/PP1PPPPP/RNBQKBNR b KQkq c3",
         "rnbqkbnr/ppp1pppp/8/8/2Pp4/8/PP1PPPPP/RNBQKBNR b KQkq -", false                                    },
 // A black pawn on the far side of the board's edge is no neighbour.
        { "rnbqkbnr/ppppppp1/8/8/P6p/8/1PPPPPPP/RNBQKBNR b KQkq a3",
         "rnbqkbnr/ppppppp1/8/8/P6p/8/1PPPPPPP/RNBQKBNR b KQkq -",  true                                     },
        {                        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "r3k2r/8/8/8/8/8/8/R3K2R w Kkq -", false},
        {                               "4k3/8/8/8/8/8/8/4K3 w - -",       "4k3/8/8/8/8/8/8/4K3 b - -", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen_a);
        auto a = test::board_engine(c.fen_a);
        auto b = test::board_engine(c.fen_b);
        EXPECT_EQ(a->polyglot_key() == b->polyglot_key(), c.same);
    }
}

// Every position of a book that `polyglot make-book` wrote, with the moves and weights another
// reader found in it, castling as the king taking its rook included.
TEST(PolyglotReaderTest, ReadsABookMadeByAnotherProgram) {
    auto engine = test::board_engine();
    ASSERT_TRUE(engine->open_polyglot_book((DATA + "games.bin").c_str()));
    std::ifstream in(DATA + "games.txt");
    std::string line;
    int positions = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t bar      = line.find(" | ");
        const std::string fen = line.substr(0, bar);
        SCOPED_TRACE(fen);
        engine->set_fen(fen.c_str());
        engine->reset_history();
        PolyglotEntry entries[MAX_MOVES];
        const int count = engine->probe_polyglot(entries, MAX_MOVES);
        std::string found;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                found += ' ';
            }
            found += uci_of(engine->polyglot_move(entries[i].move));
            found += ':' + std::to_string(entries[i].weight);
        }
        EXPECT_EQ(found, line.substr(bar + 3));
        ++positions;
    }
    EXPECT_GT(positions, 0) << "no positions read";
    // and a position it does not hold
    engine->set_fen("4k3/8/8/8/8/8/8/4K3 w - -");
    PolyglotEntry entries[MAX_MOVES];
    EXPECT_EQ(engine->probe_polyglot(entries, MAX_MOVES), 0);
}

TEST(PolyglotReaderTest, RefusesFilesThatAreNoPolyglotBook) {
    const uint64_t key       = start_key();
    const std::string sorted = book_bytes({
        {    key, code_of("e2e4"), 1},
        {key + 1, code_of("d2d4"), 1}
    });
    std::string own_book(8 + 16, '\0');
    own_book[0] = 1;  // one record for White's table, none for Black's
    struct Case {
        const char* name;
        std::string contents;
        const char* message;
    };
    const Case cases[] = {
        {                "empty",                                                  "","Polyglot book book.bin not used: it holds no entries\n"                                                                                      },
        {         "a byte short",                                     sorted.substr(0,                                                      31),"Polyglot book book.bin not used: its size is not a whole number of 16-byte entries\n"},
        {"the engine's own book",                                            own_book,
         "Polyglot book book.bin not used: it is a book of the engine's own kind, for BOOK_PATH\n"                                                        },
        {    "keys out of order",                 sorted.substr(16) + sorted.substr(0,                                                      16),"Polyglot book book.bin not used: its keys are out of order\n"},
        {                 "text", "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O\n",
         "Polyglot book book.bin not used: it holds entries that are no moves\n"                                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("book.bin", c.contents);
        auto engine = test::board_engine();
        test::StdoutCapture capture;
        EXPECT_FALSE(engine->open_polyglot_book("book.bin"));
        EXPECT_EQ(capture.text(), c.message);
        EXPECT_TRUE(engine->polyglot_file == nullptr);
        EXPECT_EQ(dir.read_file("book.bin"), c.contents);
    }
    test::ScratchDir dir;
    auto engine = test::board_engine();
    test::StdoutCapture capture;
    EXPECT_FALSE(engine->open_polyglot_book("missing.bin"));
    EXPECT_EQ(capture.text(), "Can't find Polyglot book missing.bin\n");
    EXPECT_EQ(dir.listing(), "");
}

// A large book is only sampled when it opens; a disorder between the samples shows when a probe
// reads it, and the book is closed then.
TEST(PolyglotReaderTest, ProbeFindsKeysOutOfOrderBetweenTheSamples) {
    const uint64_t key  = start_key();
    const uint64_t step = uint64_t{1} << 20;
    std::vector<RawEntry> entries;
    for (int i = 0; i < 2048; ++i) {
        entries.push_back({key + (static_cast<int64_t>(i) - 1022) * step, code_of("e2e4"), 1});
    }
    entries[1023].key = key - 1;  // below the start position's entry right before it
    test::ScratchDir dir;
    dir.write_file("book.bin", book_bytes(entries));
    auto engine = test::board_engine();
    ASSERT_TRUE(engine->open_polyglot_book("book.bin"));
    PolyglotEntry found[MAX_MOVES];
    test::StdoutCapture capture;
    EXPECT_EQ(engine->probe_polyglot(found, MAX_MOVES), -1);
    EXPECT_EQ(capture.text(), "Polyglot book book.bin not used: its keys are out of order\n");
    EXPECT_TRUE(engine->polyglot_file == nullptr);
}

TEST(PolyglotChooserTest, DrawsInProportionSkippingIllegalAndZeroWeights) {
    test::ScratchDir dir;
    // e2e5 is no legal move and a2a4 has weight 0: neither may ever be played.
    auto engine = start_book(dir, {
                                      {"e2e4",  3},
                                      {"e2e5", 50},
                                      {"a2a4",  0},
                                      {"d2d4",  1}
    });
    std::map<std::string, int> played;
    for (int seed = 0; seed < 400; ++seed) {
        seed_random(static_cast<uint32_t>(seed));
        ++played[uci_of(engine->choose_polyglot_move())];
    }
    EXPECT_EQ(played.size(), 2u);
    EXPECT_GT(played["e2e4"], 250);
    EXPECT_GT(played["d2d4"], 60);

    engine->polyglot_best = 1;
    EXPECT_EQ(uci_of(engine->choose_polyglot_move()), "e2e4");
    // Its keys and castling moves are standard chess's.
    engine->chess960 = 1;
    EXPECT_TRUE(is_empty_move(engine->choose_polyglot_move()));
}

TEST(PolyglotChooserTest, NoMoveWhenNoEntryCanBePlayed) {
    const std::vector<std::vector<std::pair<std::string, uint16_t>>> books = {
        {},
        { {"a2a4", 0}},
        { {"e2e5", 9},{"e1g1", 9}},
    };
    for (const auto& book : books) {
        test::ScratchDir dir;
        auto engine = start_book(dir, book);
        for (const int best : {0, 1}) {
            engine->polyglot_best = static_cast<int16_t>(best);
            EXPECT_TRUE(is_empty_move(engine->choose_polyglot_move()));
        }
    }
}

}  // namespace
