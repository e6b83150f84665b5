// Perft totals against the published ones, the state a walk leaves behind, the incremental
// fields throughout a walk, and the output of the perft and perf commands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct PerftLine {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> totals;  // depth, leaves
};

// Lines of "FEN ;D1 n ;D2 n ...".
std::vector<PerftLine> read_perft_file(const char* name = "perft.epd") {
    std::vector<PerftLine> lines;
    std::ifstream in(std::string(VELKORAN_TEST_DATA) + "/" + name);
    std::string text;
    while (std::getline(in, text)) {
        const size_t cut = text.find(';');
        if (text.empty() || cut == std::string::npos) {
            continue;
        }
        PerftLine line;
        line.fen = text.substr(0, cut);
        while (!line.fen.empty() && line.fen.back() == ' ') {
            line.fen.pop_back();
        }
        std::istringstream fields(text.substr(cut));
        std::string field;
        while (std::getline(fields, field, ';')) {
            int depth                 = 0;
            unsigned long long leaves = 0;
            if (std::sscanf(field.c_str(), " D%d %llu", &depth, &leaves) == 2) {
                line.totals.emplace_back(depth, leaves);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// Everything a walk must leave as it found it.
struct Snapshot {
    std::string fen;
    uint64_t hash_key, pawn_key, occupied;
    int side, castle_rights, ep_square, game_ply, ply;
    int material[2], pawn_count[2], piece_units[2];
    int piece_count[2][7];
    uint32_t piece_types[2];

    explicit Snapshot(const Engine& e)
        : hash_key(e.hash_key), pawn_key(e.pawn_key), occupied(e.occupied), side(e.side_to_move),
          castle_rights(e.castle_rights), ep_square(e.ep_square), game_ply(e.game_ply), ply(e.ply) {
        char buf[128];
        e.get_fen(buf);
        fen = buf;
        for (int s = 0; s < 2; ++s) {
            material[s]    = e.material[s];
            pawn_count[s]  = e.pawn_count[s];
            piece_units[s] = e.piece_units[s];
            piece_types[s] = e.piece_types[s];
            for (int t = 0; t < 7; ++t) {
                piece_count[s][t] = e.piece_count[s][t];
            }
        }
    }
    bool operator==(const Snapshot& o) const {
        return fen == o.fen && hash_key == o.hash_key && pawn_key == o.pawn_key &&
               occupied == o.occupied && side == o.side && castle_rights == o.castle_rights &&
               ep_square == o.ep_square && game_ply == o.game_ply && ply == o.ply &&
               !std::memcmp(material, o.material, sizeof material) &&
               !std::memcmp(pawn_count, o.pawn_count, sizeof pawn_count) &&
               !std::memcmp(piece_units, o.piece_units, sizeof piece_units) &&
               !std::memcmp(piece_count, o.piece_count, sizeof piece_count) &&
               !std::memcmp(piece_types, o.piece_types, sizeof piece_types);
    }
};

// A walk of its own: always both generators and the king test, the incremental fields
// compared with a rebuild after every play and take-back, and the key restored exactly.
uint64_t checked_walk(Engine& e, int depth, int& faults) {
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_captures(list, count);
    e.generate_noncaptures(list, count);
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t key = e.hash_key;
        e.play_move(list[i]);
        if (!e.check_position()) {
            ++faults;
        }
        if (!e.king_attacked(e.side_to_move ^ 1)) {
            total += depth > 1 ? checked_walk(e, depth - 1, faults) : 1;
        }
        e.take_back();
        if (!e.check_position() || e.hash_key != key) {
            ++faults;
        }
    }
    return total;
}

uint64_t quiet_perft(Engine& e, int depth) {
    test::StdoutCapture capture;
    const uint64_t n = e.perft(depth);
    capture.text();
    return n;
}

// True when text is head followed by "%.2f secs at a rate of %ld moves/sec\n" and nothing
// else; the rest of the text is returned in tail.
bool timed_line(const std::string& text, const std::string& head, std::string& tail) {
    if (text.compare(0, head.size(), head) != 0) {
        return false;
    }
    const size_t end = text.find('\n', head.size());
    if (end == std::string::npos) {
        return false;
    }
    const std::string line = text.substr(head.size(), end + 1 - head.size());
    tail                   = text.substr(end + 1);
    double secs            = 0;
    long rate              = 0;
    if (std::sscanf(line.c_str(), "%lf secs at a rate of %ld moves/sec", &secs, &rate) != 2) {
        return false;
    }
    char expected[128];
    std::snprintf(expected, sizeof expected, "%.2f secs at a rate of %ld moves/sec\n", secs, rate);
    return line == expected && rate >= 0;
}

bool perft_output(const std::string& text, int dots, uint64_t leaves) {
    std::string tail;
    return timed_line(
               text, std::string(dots, '.') + "\nsearched " + std::to_string(leaves) + " moves in ",
               tail) &&
           tail.empty();
}

}  // namespace

// Under the sanitizers the counts beyond a million leaves would take minutes of CI; the walk
// is the same at every depth, and the Release run counts them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t MAX_CHECKED_LEAVES = 1000000;
#else
constexpr uint64_t MAX_CHECKED_LEAVES = UINT64_MAX;
#endif

TEST(PerftTest, TotalsMatchPublishedCountsAndLeaveStateUnchanged) {
    const auto lines = read_perft_file();
    ASSERT_GE(lines.size(), 6u);
    for (const auto& line : lines) {
        SCOPED_TRACE(line.fen);
        auto e = test::board_engine(line.fen.c_str());
        const Snapshot before(*e);
        for (const auto& [depth, leaves] : line.totals) {
            if (leaves > MAX_CHECKED_LEAVES) {
                continue;
            }
            SCOPED_TRACE(depth);
            EXPECT_EQ(quiet_perft(*e, depth), leaves);
            EXPECT_TRUE(Snapshot(*e) == before);
        }
    }
}

TEST(PerftTest, IncrementalStateAgreesWithRebuildThroughoutWalk) {
    const auto lines = read_perft_file();
    for (const auto& line : lines) {
        SCOPED_TRACE(line.fen);
        auto e = test::board_engine(line.fen.c_str());
        const Snapshot before(*e);
        int faults = 0;
        EXPECT_EQ(checked_walk(*e, 3, faults), line.totals.at(2).second);
        EXPECT_EQ(faults, 0);
        EXPECT_TRUE(Snapshot(*e) == before);
    }
}

// Roots in check take the legal generator, roots with an en-passant square depend on the
// first entry keeping it; both must count as the plain generators with the king test do.
TEST(PerftTest, SpecialRootsCountAsPlainWalk) {
    const char* fens[] = {
        "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq -",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        auto e = test::board_engine(fen);
        const Snapshot before(*e);
        for (int depth = 1; depth <= 3; ++depth) {
            int faults              = 0;
            const uint64_t expected = checked_walk(*e, depth, faults);
            EXPECT_EQ(faults, 0);
            EXPECT_EQ(quiet_perft(*e, depth), expected);
            EXPECT_TRUE(Snapshot(*e) == before);
        }
    }
}

// Chess960: every start arrangement's published totals, in slices that can run side by side.
// Under the sanitizers depth 3, the same walk at a twentieth of the leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr int CHESS960_DEPTH = 3;
#else
constexpr int CHESS960_DEPTH = 4;
#endif
constexpr int CHESS960_SLICES = 8;

class Chess960PerftTest : public testing::TestWithParam<int> {};

TEST_P(Chess960PerftTest, TotalsMatchPublishedCounts) {
    static const auto lines = read_perft_file("chess960_perft.epd");
    ASSERT_EQ(lines.size(), 960u);
    const size_t per_slice = lines.size() / CHESS960_SLICES;
    for (size_t i = GetParam() * per_slice; i < (GetParam() + 1) * per_slice; ++i) {
        const PerftLine& line = lines[i];
        SCOPED_TRACE(line.fen);
        auto e = test::chess960_engine(line.fen.c_str());
        ASSERT_STREQ(e->castling_problem, "");
        const Snapshot before(*e);
        EXPECT_EQ(quiet_perft(*e, CHESS960_DEPTH), line.totals.at(CHESS960_DEPTH - 1).second);
        EXPECT_TRUE(Snapshot(*e) == before);
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, Chess960PerftTest, testing::Range(0, CHESS960_SLICES));

TEST(PerftTest, MatedAndStalematedRootsCountNothing) {
    const char* fens[] = {"7k/6Q1/6K1/8/8/8/8/8 b - -", "7k/5Q2/6K1/8/8/8/8/8 b - -"};
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        auto e = test::board_engine(fen);
        EXPECT_EQ(quiet_perft(*e, 1), 0u);
        EXPECT_EQ(quiet_perft(*e, 3), 0u);
    }
}

TEST(PerftCommandTest, PrintsOneDotPerRootMoveThenResultLine) {
    struct Case {
        int depth;
        int dots;
        uint64_t leaves;
    } cases[] = {
        { 1, 20,  20},
        { 2, 20, 400},
        { 0, 20,  20},
        {-3, 20,  20}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        auto e = test::board_engine();
        const Snapshot before(*e);
        test::StdoutCapture capture;
        e->perft_command(c.depth);
        const std::string out = capture.text();
        EXPECT_TRUE(perft_output(out, c.dots, c.leaves)) << out;
        EXPECT_TRUE(Snapshot(*e) == before);
    }
}

// Game moves raise ply and nothing lowers it outside a search; the dots must still come.
TEST(PerftCommandTest, DotsAfterGameMoves) {
    auto e = test::board_engine();
    e->play_move(test::find_move(*e, "e2e4"));
    e->play_move(test::find_move(*e, "e7e5"));
    e->play_move(test::find_move(*e, "g1f3"));
    const Snapshot before(*e);
    const uint64_t leaves = quiet_perft(*e, 2);
    test::StdoutCapture capture;
    e->perft_command(2);
    const std::string out = capture.text();
    EXPECT_TRUE(perft_output(out, 29, leaves)) << out;
    EXPECT_TRUE(Snapshot(*e) == before);
}

TEST(PerftCommandTest, RefusesDepthBeyondGameRecord) {
    auto e = test::board_engine();
    test::StdoutCapture capture;
    e->perft_command(MAX_HISTORY);
    EXPECT_EQ(capture.text(), "perft depth 2110 too deep for the game record\n");
    EXPECT_EQ(e->game_ply, 0);
    EXPECT_EQ(e->perft(MAX_HISTORY), 0u);
}

// Two million generator runs: a second in a Release build, minutes under the sanitizers. A
// line waiting on a pipe is a script's next command: it waits for the count and stays unread.
TEST(PerfCommandTest, CountsStartPositionMovesInBothLines) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    auto e = test::board_engine();
    const Snapshot before(*e);
    test::PipedStdin input;
    input.send("fen\n");
    test::StdoutCapture capture;
    e->perf_command();
    const std::string out = capture.text();
    std::string second;
    std::string rest;
    EXPECT_TRUE(timed_line(out, "generated 20000000 moves in ", second)) << out;
    EXPECT_TRUE(timed_line(second, "generated/made/unmade 20000000 moves in ", rest)) << out;
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(Snapshot(*e) == before);
    EXPECT_EQ(input.next_line(), "fen");
}

TEST(PerftCommandTest, PipedLineWaitsForTheTotal) {
    auto e = test::board_engine();
    const Snapshot before(*e);
    test::PipedStdin input;
    input.send("fen\n");
    input.close_writer();
    test::StdoutCapture capture;
    e->perft_command(4);
    const std::string out = capture.text();
    EXPECT_TRUE(perft_output(out, 20, 197281)) << out;
    EXPECT_TRUE(Snapshot(*e) == before);
    EXPECT_EQ(input.next_line(), "fen");
    EXPECT_EQ(input.next_line(), "<end>");
}

// "go perft": a line per legal move in coordinate form, promotions in lower case, then the sum.
TEST(PerftDivideTest, ListsEachMoveWithItsLeaves) {
    auto e = test::board_engine("8/P7/8/8/8/8/6kp/K7 w - -");
    const Snapshot before(*e);
    test::StdoutCapture capture;
    EXPECT_EQ(e->perft_divide(2), quiet_perft(*e, 2));
    EXPECT_EQ(capture.text(),
              "a7a8q: 5\na7a8n: 11\na7a8r: 11\na7a8b: 5\na1b1: 11\na1a2: 11\na1b2: 11\n"
              "\nNodes searched: 65\n");
    EXPECT_TRUE(Snapshot(*e) == before);
}
