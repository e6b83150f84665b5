// Parallel search in one process: one thread is exactly the single-threaded search; with
// several, a search ends with a legal move and a sound score, finds the mates, leaves no
// thread behind when it is stopped, and can be started and stopped again and again; a helper's
// deeper finished iteration gives the answer only where it may.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::unique_ptr<Engine> searching_engine(const char* fen, int threads) {
    auto engine = test::searching_engine(fen, MAX_PLY);
    engine->set_thread_count(threads);
    return engine;
}

struct Searched {
    Move move;
    int score = 0;
    uint64_t nodes = 0;
    std::string lines;  // the XBoard thinking lines, time column dropped
};

Searched search_to(Engine& engine, int depth) {
    engine.depth_limit = depth;
    Searched result;
    test::StdoutCapture capture;
    result.move  = engine.think(POST_XBOARD);
    result.lines = capture.text();
    result.score = engine.last_score;
    result.nodes = engine.stats.nodes;
    // "depth score centiseconds nodes pv": only the time may differ between two runs.
    static const std::regex time_column("^(-?\\d+ -?\\d+) \\d+ ", std::regex::multiline);
    result.lines = std::regex_replace(result.lines, time_column, "$1 _ ");
    return result;
}

bool is_legal(Engine& engine, const Move& move) {
    Move moves[MAX_MOVES];
    int count = 0;
    engine.generate_legal_moves(moves, count);
    for (int i = 0; i < count; ++i) {
        if (same_move(moves[i], move)) {
            return true;
        }
    }
    return false;
}

// ThreadSanitizer's own thread-creation costs make a thousand searches take minutes there; the
// other builds run them all.
#if defined(__SANITIZE_THREAD__)
constexpr int SHORT_SEARCHES = 100;
#else
constexpr int SHORT_SEARCHES = 1000;
#endif

int threads_of_this_process() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

constexpr const char* MIDDLEGAMES[] = {
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k3/8/8/8/8/8/3q4/R3K2R w KQq -",  // in check
};

TEST(ThreadsTest, OneThreadSearchesExactlyAsTheSingleThreadedEngine) {
    for (const char* fen : MIDDLEGAMES) {
        SCOPED_TRACE(fen);
        // The same search in an engine that never had helpers and in one that just searched
        // with four threads and was set back to one, each with its tables emptied.
        auto single = searching_engine(START_FEN, 1);
        auto reset  = searching_engine(START_FEN, 4);
        search_to(*single, 4);
        search_to(*reset, 4);
        for (Engine* engine : {single.get(), reset.get()}) {
            engine->clear_hash();
            engine->clear_pawn_hash();
            engine->set_fen(fen);
            engine->reset_history();
        }
        reset->set_thread_count(1);
        const Searched a = search_to(*single, 6);
        const Searched b = search_to(*reset, 6);
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_TRUE(same_move(a.move, b.move));
        EXPECT_EQ(single->helper_pool, nullptr);  // one thread never made a helper
    }
}

TEST(ThreadsTest, FourThreadsEndWithALegalMoveAndASoundScore) {
    for (const char* fen : MIDDLEGAMES) {
        SCOPED_TRACE(fen);
        auto engine             = searching_engine(fen, 4);
        const uint64_t key      = engine->hash_key;
        const Searched searched = search_to(*engine, 7);
        EXPECT_TRUE(is_legal(*engine, searched.move));
        EXPECT_LT(std::abs(searched.score), MATE_THRESHOLD);
        EXPECT_GT(searched.nodes, 0u);
        // The root is left as it was; the statistics, which count every thread's nodes, hold
        // at least what the last line showed.
        EXPECT_EQ(engine->hash_key, key);
        EXPECT_TRUE(engine->check_position());
        EXPECT_EQ(engine->ply, 0);
        const size_t last      = searched.lines.rfind('\n', searched.lines.size() - 2);
        const std::string line = searched.lines.substr(last + 1);
        uint64_t shown         = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%*d %*d _ %" SCNu64, &shown), 1) << line;
        EXPECT_GE(searched.nodes, shown);
    }
}

TEST(ThreadsTest, FourThreadsFindTheMates) {
    struct Case {
        const char* fen;
        int score;  // mate in n: 10000 - (2n - 1)
    };
    const Case cases[] = {
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq -", 9997},
        {   "r1bq2r1/b4pk1/p1pp1p2/1p2pP2/1P2P1PB/3P4/1PPQ2P1/R3K2R w - -", 9997},
        {          "6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - -", 9997},
        {                  "r5rk/5p1p/5R2/4B3/8/8/7P/7K w - -", 9995},
        {   "1k5r/pP3ppp/3p2b1/1BN1n3/1Q2P3/P1B5/KP3P1P/7q w - -", 9995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine       = searching_engine(c.fen, 4);
        const Searched s  = search_to(*engine, 12);
        EXPECT_EQ(s.score, c.score);
        ASSERT_TRUE(is_legal(*engine, s.move));
        // The move chosen is a mating one: after it the other side is mated one move sooner
        // (searched even when its reply is forced).
        engine->play_move(s.move);
        engine->reset_history();
        engine->set_thread_count(1);
        engine->clear_hash();
        engine->pondering = 1;
        search_to(*engine, 12);
        EXPECT_EQ(engine->last_score, -(c.score + 1));
    }
}

// Helpers probe the Syzygy tables beside the main search and keep to the root moves it kept:
// a drawn KPvK whose defending king has two losing moves, and a capture into a won KQvK.
TEST(ThreadsTest, FourThreadsProbeTheSyzygyTablesAndKeepItsRootMoves) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;  // the answers that keep the tables' value
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", {"e8d7", "e8e7", "e8f7"}},
        {"8/8/8/3k4/8/8/3n4/K2Q4 w - - 0 1", {"d1d2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = searching_engine(c.fen, 4);
        snprintf(engine->syzygy_path, sizeof engine->syzygy_path, "%s/syzygy",
                 VELKORAN_TEST_DATA);
        {
            test::StdoutCapture quiet;
            ASSERT_EQ(engine->init_syzygy(), 4);
            quiet.text();
        }
        const Searched s = search_to(*engine, 6);
        char text[8];
        Engine::move_to_text(s.move, text);
        EXPECT_NE(std::find(c.moves.begin(), c.moves.end(), std::string(text)), c.moves.end())
            << text;
        EXPECT_GT(engine->tb_hits, 0);
    }
}

// A joined thread can still be listed for a moment while the kernel finishes it off.
int settled_threads(int expected) {
    int count = 0;
    for (int i = 0; i < 200; ++i) {
        count = threads_of_this_process();
        if (count == expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return count;
}

// A sanitizer may run a thread of its own from the first thread created on; a search with
// helpers first lets it start before anything is counted.
int idle_threads_after_warm_up() {
    auto engine = searching_engine(START_FEN, 2);
    search_to(*engine, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return threads_of_this_process();
}

// A helper's finished iteration answers for the main search only when it is deeper than the
// main search's own last finished one, its move is another of the root moves, the search is of
// one line and the main search did not finish its depth limit. An adopted answer is the GUI's
// last line, with the helper's depth and score.
TEST(ThreadsTest, ADeeperFinishedIterationAnswersOnlyWhereItMay) {
    enum Offered { OTHER_ROOT_MOVE, OUTSIDE_THE_ROOT, OWN_MOVE };
    struct Case {
        const char* name;
        const char* chosen[2];  // "go searchmoves" (none: every move)
        int deeper;             // plies past the main search's finished depth
        bool limit_reached;     // the main search finished its depth limit
        int lines;
        Offered offered;
        bool adopted;
    };
    const Case cases[] = {
        {              "deeper",               {},  2, false, 1,  OTHER_ROOT_MOVE,  true},
        {      "one ply deeper",               {},  1, false, 1,  OTHER_ROOT_MOVE,  true},
        {             "as deep",               {},  0, false, 1,  OTHER_ROOT_MOVE, false},
        {           "shallower",               {}, -1, false, 1,  OTHER_ROOT_MOVE, false},
        {"depth limit finished",               {},  2,  true, 1,  OTHER_ROOT_MOVE, false},
        {           "two lines",               {},  2, false, 2,  OTHER_ROOT_MOVE, false},
        {       "the same move",               {},  2, false, 1,         OWN_MOVE, false},
        {  "within searchmoves", {"g8f6", "f8c5"},  2, false, 1,  OTHER_ROOT_MOVE,  true},
        { "outside searchmoves", {"g8f6", "f8c5"},  2, false, 1, OUTSIDE_THE_ROOT, false},
    };
    constexpr int DEPTH = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = searching_engine(MIDDLEGAMES[0], 1);
        for (const char* text : c.chosen) {
            if (text != nullptr) {
                Move& chosen = engine->search_moves[engine->search_move_count++];
                ASSERT_TRUE(engine->parse_move(text, chosen)) << text;
            }
        }
        const Searched own = search_to(*engine, DEPTH);
        ASSERT_EQ(engine->completed_depth, DEPTH);
        ASSERT_TRUE(same_move(engine->completed_move, own.move));
        const PlyRecord& root = engine->ply_records[0];
        Move offered          = own.move;
        if (c.offered == OTHER_ROOT_MOVE) {
            offered = same_move(root.moves[0], own.move) ? root.moves[1] : root.moves[0];
        } else if (c.offered == OUTSIDE_THE_ROOT) {
            ASSERT_TRUE(engine->parse_move("d7d6", offered));  // legal, not chosen
        }
        if (!c.limit_reached) {
            engine->depth_limit = MAX_PLY;  // as in a timed search
        }
        engine->pv_line_count   = c.lines;
        engine->think_post_mode = POST_UCI;
        const int depth         = DEPTH + c.deeper;
        test::StdoutCapture capture;
        const bool adopted     = engine->adopt_result(depth, offered, 37);
        const std::string text = capture.text();
        EXPECT_EQ(adopted, c.adopted);
        if (!c.adopted) {
            EXPECT_TRUE(same_move(root.best_move, own.move));
            EXPECT_EQ(engine->last_score, own.score);
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_TRUE(same_move(root.best_move, offered));
        EXPECT_EQ(engine->last_score, 37);
        EXPECT_TRUE(same_move(engine->pv_lines[0].moves[0], offered));
        EXPECT_EQ(engine->pv_lines[0].score, 37);
        EXPECT_EQ(engine->pv_lines[0].depth, depth);
        char uci[8];
        move_to_uci(offered, uci);
        EXPECT_EQ(text.rfind("info depth " + std::to_string(depth) + " ", 0), 0u) << text;
        EXPECT_NE(text.find(" score cp 37 nodes "), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(" pv ") + uci), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST(ThreadsTest, StoppedAnalysisLeavesNoThreadRunning) {
    const int before   = idle_threads_after_warm_up();
    auto engine        = searching_engine(MIDDLEGAMES[1], 4);
    engine->limit_mode = LIMIT_MOVE_TIME;
    engine->analyzing  = 1;
    test::PipedStdin input;
    int during = 0;
    // The helpers start once the root moves are ordered, which takes a while under a
    // sanitizer on a loaded machine: the count is taken once they are all there, or after ten
    // seconds.
    std::thread user([&] {
        for (int i = 0; i < 1000 && during != before + 1 + 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            during = threads_of_this_process();
        }
        input.send("exit\n");
    });
    test::StdoutCapture quiet;
    const Move best = engine->think(POST_NONE);
    quiet.text();
    user.join();
    EXPECT_TRUE(is_legal(*engine, best));
    EXPECT_EQ(during, before + 1 + 3);  // the test's own thread and three helpers
    EXPECT_EQ(settled_threads(before), before);
    input.close_writer();
    EXPECT_EQ(input.next_line(), "<end>");  // the main search read the line
}

TEST(ThreadsTest, ManyShortSearchesStartAndStopCleanly) {
    // Under the sanitizers this is the leak and race check of the helpers' whole life:
    // set-up, borrowing the table, stopping, joining, and the counts changing between searches.
    const int before = idle_threads_after_warm_up();
    auto engine      = searching_engine(START_FEN, 4);
    for (int i = 0; i < SHORT_SEARCHES; ++i) {
        engine->set_thread_count(1 + i % 4);
        engine->set_fen(MIDDLEGAMES[i % 3]);
        engine->reset_history();
        engine->depth_limit = 1 + i % 3;
        const Move best     = engine->think(POST_NONE);
        ASSERT_TRUE(is_legal(*engine, best)) << i;
    }
    EXPECT_EQ(settled_threads(before), before);
}

}  // namespace

TEST(ThreadsTest, MovesPutOffForAnotherThreadAreStillSearched) {
    // One engine, no helpers, but a table that says another thread is on every move of the
    // node searched: all but the first wait for the rest, and the mate is found all the same.
    // A move put off and then forgotten would lose it (the first move is not the mating one).
    struct Case {
        const char* fen;  // mate in n for the side to move
        int score;
    };
    const Case cases[] = {
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq -", 9997},
        {                  "r5rk/5p1p/5R2/4B3/8/8/7P/7K w - -", 9995},
        {          "6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - -", 9997},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = searching_engine(c.fen, 1);
        std::vector<std::atomic<uint64_t>> busy(1u << 15);
        Move moves[MAX_MOVES];
        int count = 0;
        engine->generate_legal_moves(moves, count);
        for (int i = 0; i < count; ++i) {
            const uint64_t key = busy_move_key(engine->hash_key, moves[i]);
            busy[key & (busy.size() - 1)].store(key);
        }
        engine->busy_moves      = busy.data();
        engine->busy_mask       = static_cast<uint32_t>(busy.size() - 1);
        engine->iteration_depth = 6;
        EXPECT_EQ(engine->search(-INF_SCORE, INF_SCORE, 6 * ONE_PLY, 1), c.score);
        EXPECT_EQ(engine->ply, 0);
        engine->busy_moves = nullptr;
    }
}

TEST(ThreadsTest, FourThreadsShowTheirDepthsInOrderAndReachTheLimit) {
    // The main search gives up an iteration a helper has finished and shows the helper's line:
    // the depths shown still only go up, and a depth-limited search ends at its limit.
    for (const char* fen : MIDDLEGAMES) {
        SCOPED_TRACE(fen);
        auto engine      = searching_engine(fen, 4);
        const Searched s = search_to(*engine, 9);
        EXPECT_TRUE(is_legal(*engine, s.move));
        int last_depth = 0;
        size_t start   = 0;
        while (start < s.lines.size()) {
            const size_t end = s.lines.find('\n', start);
            int depth        = 0;
            if (sscanf(s.lines.c_str() + start, "%d", &depth) == 1) {
                EXPECT_GE(depth, last_depth) << s.lines;
                last_depth = depth;
            }
            start = end == std::string::npos ? s.lines.size() : end + 1;
        }
        EXPECT_GE(engine->completed_depth, 9);
        EXPECT_GE(last_depth, 9);
    }
}
