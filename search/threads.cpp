// Parallel search over one shared transposition table ("lazy SMP"): beside the main search,
// helper threads run the same iterative deepening on engines of their own, each with its own
// position, game record, killers, history and pawn hash. From two helpers on, beside the
// table they share two things: the deepest iteration any thread has finished (a thread still
// on that depth gives it up and goes on from that answer, so the search reaches a depth when
// its first thread does), and the moves being searched now (a thread puts such a move off
// until it has searched the node's others, so the threads spread over the tree instead of
// searching the same moves in step). The main search alone reads input, prints, keeps the
// clock and chooses the move (a helper's when it finished a deeper iteration), and stops the
// helpers when it ends.
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "engine/engine.h"

namespace {

// Helper i starts its iterations this many plies deeper than the root entry allows, so that
// half of the helpers are always one iteration ahead and the threads do not all search the
// same tree in step.
constexpr int START_DEPTH_OFFSET[2] = {1, 0};

// Moves being searched, a word each: enough slots that two nodes seldom share one.
constexpr uint32_t BUSY_SLOTS = 1u << 15;
constexpr size_t MIN_SHARING_HELPERS = 2;

// The deepest finished iteration of a search, its move and score in one word, so that a
// thread reading it sees the three together: depth in bits 0-7, the move's from, to and
// promotion in the next three bytes, the score in the upper half.
uint64_t pack_iteration(int depth, const Move& move, int score) {
    return uint64_t{static_cast<uint8_t>(depth)} |
           uint64_t{static_cast<uint8_t>(move.from)} << 8 |
           uint64_t{static_cast<uint8_t>(move.to)} << 16 |
           uint64_t{static_cast<uint8_t>(move.promotion)} << 24 |
           uint64_t{static_cast<uint32_t>(score)} << 32;
}
int packed_depth(uint64_t word) { return static_cast<int>(word & 0xff); }

// The move's place in the root list, or the list's length when it is not there: only a move of
// this thread's own list is known to be legal here and among a GUI's "searchmoves".
int root_index(const PlyRecord& root, const Move& move) {
    int index = 0;
    while (index < root.move_count && !same_move(root.moves[index], move)) {
        ++index;
    }
    return index;
}

void run_helper(void* argument) {
    Engine* helper = static_cast<Engine*>(argument);
    helper->think(POST_NONE);
    helper->shared_nodes.store(helper->stats.nodes, std::memory_order_relaxed);
}

}  // namespace

struct HelperPool {
    std::vector<std::unique_ptr<Engine>> engines;
    // The threads running now. The platform's threads, not std::thread: a thread the system
    // refuses means one helper fewer, where std::thread would end the program.
    std::vector<PlatformThread*> threads;
    // Helpers 0 to ran - 1 searched beside the last search and are joined; the others' results
    // are from an older one.
    size_t ran = 0;
    std::atomic<int> stop{0};  // the main search has ended: every helper returns at once
    std::atomic<uint64_t> deepest{0};      // pack_iteration of the deepest finished iteration
    std::atomic<uint64_t> busy[BUSY_SLOTS]{};  // the moves searched now (search.cpp)
    bool shares = false;  // the threads of this search share iterations and busy moves
};

void HelperPoolDeleter::operator()(HelperPool* pool) const { delete pool; }

int Engine::set_thread_count(int count) {
    thread_count = std::clamp(count, 1, MAX_THREADS);
    if (helper_pool && static_cast<int>(helper_pool->engines.size()) > thread_count - 1) {
        helper_pool->engines.resize(static_cast<size_t>(thread_count - 1));
    }
    return thread_count;
}

// A helper engine's lasting parts: what no search changes and start-up would otherwise give.
// Nullptr when the memory is not there.
std::unique_ptr<Engine> Engine::make_helper() const {
    std::unique_ptr<Engine> helper(new (std::nothrow) Engine);
    if (!helper) {
        return helper;
    }
    std::copy(std::begin(recognizers), std::end(recognizers), std::begin(helper->recognizers));
    std::copy(std::begin(recognizer_masks), std::end(recognizer_masks),
              std::begin(helper->recognizer_masks));
    helper->pawn_hash.size_mb = pawn_hash.size_mb;
    helper->allocate_pawn_hash(false);
    helper->limit_mode   = LIMIT_DEPTH;
    helper->book_enabled = 0;
    return helper;
}

void Engine::follow(const Engine& main, int index) {
    // The position, square by square; the derived state is rebuilt from it and equals the main
    // engine's (only the order of the piece lists may differ).
    for (int sq = 0; sq < 128; ++sq) {
        node_pool[sq] = PieceNode{};
        board[sq]     = &node_pool[sq];
        if (on_board(sq) && main.board[sq] != nullptr) {
            node_pool[sq].type = main.board[sq]->type;
            node_pool[sq].side = main.board[sq]->side;
        }
    }
    side_to_move  = main.side_to_move;
    castle_rights = main.castle_rights;
    chess960      = main.chess960;
    castling      = main.castling;
    ep_square     = main.ep_square;
    rebuild_position();
    castled[WHITE] = main.castled[WHITE];
    castled[BLACK] = main.castled[BLACK];

    // The game record up to the root, for the repetition test.
    std::copy(main.history, main.history + main.game_ply + 1, history);
    game_ply        = main.game_ply;
    first_ep_square = main.first_ep_square;

    // The main search has chosen the stage's tables and cleared the shared table if the stage
    // changed; a helper only clears its own pawn hash then.
    if (tables_stage != main.tables_stage) {
        clear_pawn_hash();
    }
    tables_stage     = main.tables_stage;
    current_pawn_pst = main.current_pawn_pst;
    current_king_pst = main.current_king_pst;

    // The shared table, borrowed: the main engine may have reallocated it since the last search.
    hash_table.entries = std::unique_ptr<HashGroup[], HashGroupDeleter>(
        main.hash_table.entries.get(), HashGroupDeleter{false});
    hash_table.group_mask = main.hash_table.group_mask;

    // Settings the search reads. think raises search_id, so the helper's entries carry the main
    // search's age.
    search_id           = main.search_id - 1;
    depth_limit         = MAX_PLY;
    // A GUI's "go searchmoves" holds for every thread, so none spends its time elsewhere.
    search_move_count = main.search_move_count;
    std::copy(main.search_moves, main.search_moves + main.search_move_count, search_moves);
    tb_enabled          = main.tb_enabled;
    tb_max_men          = main.tb_max_men;
    syzygy_men          = main.syzygy_men;
    syzygy_probe_depth  = main.syzygy_probe_depth;
    syzygy_probe_limit  = main.syzygy_probe_limit;
    syzygy_fifty_rule   = main.syzygy_fifty_rule;
    syzygy_root_count   = main.syzygy_root_count;
    std::copy(main.syzygy_root_moves, main.syzygy_root_moves + main.syzygy_root_count,
              syzygy_root_moves);
    helper_depth_offset = START_DEPTH_OFFSET[index & 1];
    helper_stop         = &main.helper_pool->stop;
    search_pool         = main.helper_pool->shares ? main.helper_pool.get() : nullptr;
    busy_moves          = main.busy_moves;
    busy_mask           = main.busy_mask;
    follows_shared      = true;
    iteration_overtaken = 0;
    shared_nodes.store(0, std::memory_order_relaxed);
}

void Engine::start_helpers() {
    if (helper_pool) {
        helper_pool->ran = 0;
    }
    // A search of limited strength counts its own nodes: helpers would only add strength.
    if (thread_count <= 1 || strength_nodes != 0) {
        return;
    }
    if (!helper_pool) {
        helper_pool.reset(new (std::nothrow) HelperPool);
        if (!helper_pool) {
            return;
        }
    }
    HelperPool& pool = *helper_pool;
    const size_t wanted = static_cast<size_t>(thread_count - 1);
    while (pool.engines.size() < wanted) {
        std::unique_ptr<Engine> helper = make_helper();
        if (!helper) {
            break;  // as many helpers as there is memory for
        }
        pool.engines.push_back(std::move(helper));
    }

    // The helpers are set up before any of them starts: the main engine is not read from a
    // helper's thread.
    pool.stop.store(0, std::memory_order_relaxed);
    pool.deepest.store(0, std::memory_order_relaxed);
    // With a single helper, games went better with the two threads apart (one ahead of the
    // other, no shared iterations, no moves put off): sharing starts at two helpers.
    pool.shares = pool.engines.size() >= MIN_SHARING_HELPERS;
    if (pool.shares) {
        for (std::atomic<uint64_t>& word : pool.busy) {
            word.store(0, std::memory_order_relaxed);
        }
    }
    busy_moves  = pool.shares ? pool.busy : nullptr;
    busy_mask   = BUSY_SLOTS - 1;
    for (size_t i = 0; i < pool.engines.size(); ++i) {
        pool.engines[i]->follow(*this, static_cast<int>(i));
    }
    pool.threads.reserve(pool.engines.size());
    for (const std::unique_ptr<Engine>& helper : pool.engines) {
        PlatformThread* thread = start_thread(run_helper, helper.get());
        if (thread == nullptr) {
            break;
        }
        pool.threads.push_back(thread);
    }
    if (pool.threads.empty() || !pool.shares) {
        busy_moves = nullptr;
    } else {
        search_pool         = &pool;
        follows_shared      = true;
        iteration_overtaken = 0;
    }
}

void Engine::stop_helpers() {
    if (!helper_pool || helper_pool->threads.empty()) {
        return;
    }
    HelperPool& pool = *helper_pool;
    search_pool = nullptr;
    busy_moves  = nullptr;
    pool.stop.store(1, std::memory_order_relaxed);
    for (PlatformThread* thread : pool.threads) {
        join_thread(thread);
    }

    // The statistics count the work of every thread that ran.
    for (size_t i = 0; i < pool.threads.size(); ++i) {
        Engine* helper = pool.engines[i].get();
        add_counts(stats, helper->stats);
        eval_cuts += helper->eval_cuts;
        // The counters that run from start-up: each helper's share moves over to this engine.
        hash_table.hits += helper->hash_table.hits;
        pawn_hash.hits += helper->pawn_hash.hits;
        tb_probes += helper->tb_probes;
        tb_hits += helper->tb_hits;
        helper->hash_table.hits = 0;
        helper->pawn_hash.hits  = 0;
        helper->tb_probes       = 0;
        helper->tb_hits         = 0;
        helper->shared_nodes.store(0, std::memory_order_relaxed);
        // The borrowed table may be reallocated before the next search.
        helper->hash_table.entries.reset();
    }
    pool.ran = pool.threads.size();
    pool.threads.clear();
}

void Engine::adopt_deeper_result() {
    if (!helper_pool) {
        return;
    }
    const Engine* deepest = nullptr;
    for (size_t i = 0; i < helper_pool->ran; ++i) {
        const Engine* helper = helper_pool->engines[i].get();
        if (deepest == nullptr || helper->completed_depth > deepest->completed_depth) {
            deepest = helper;
        }
    }
    if (deepest != nullptr) {
        adopt_result(deepest->completed_depth, deepest->completed_move, deepest->completed_score);
    }
}

bool Engine::adopt_result(int depth, const Move& move, int score) {
    // Several lines are chosen among by their own scores, all at one depth. A search that
    // finished its depth limit keeps its own move, so a fixed-depth answer does not depend on
    // how far the helpers got.
    if (pv_line_count != 1 || depth <= completed_depth || completed_depth >= depth_limit) {
        return false;
    }
    PlyRecord& root  = ply_records[0];
    const int chosen = root_index(root, move);
    if (chosen == root.move_count || same_move(move, root.best_move)) {
        return false;
    }

    // The answer as the helper found it: the GUI's last line shows the move it gets.
    root.best_move  = root.moves[chosen];
    last_score      = score;
    iteration_depth = depth;
    root_alpha      = -INF_SCORE;
    root_beta       = INF_SCORE;
    keep_single_line(score, depth);
    // A search abandoned by a move or a new game has left this position; the GUI would
    // misread the line.
    if (!search_abandoned) {
        print_pv(score, 1, stdout);
    }
    return true;
}

uint64_t Engine::searched_nodes() const {
    uint64_t total = stats.nodes;
    if (helper_pool) {
        for (const std::unique_ptr<Engine>& helper : helper_pool->engines) {
            total += helper->shared_nodes.load(std::memory_order_relaxed);
        }
    }
    return total;
}

bool Engine::helper_poll() {
    shared_nodes.store(stats.nodes, std::memory_order_relaxed);
    return helper_stop->load(std::memory_order_relaxed) != 0;
}

// A helper starts past the deepest iteration any thread has finished: searching that depth
// again would only repeat it.
void Engine::begin_shared_iteration() {
    HelperPool& pool = *search_pool;
    if (helper_stop != nullptr) {
        const int done  = packed_depth(pool.deepest.load(std::memory_order_acquire));
        iteration_depth = std::max(iteration_depth, std::min(done + 1, MAX_PLY - 1));
    }
}

int Engine::end_shared_iteration(int score) {
    HelperPool& pool = *search_pool;
    PlyRecord& root = ply_records[0];
    if (iteration_overtaken == 0) {
        if (stop_search == 0) {
            // This thread finished the iteration: the deepest one so far, unless another
            // thread finished one as deep first.
            const uint64_t mine = pack_iteration(iteration_depth, root.best_move, score);
            uint64_t seen       = pool.deepest.load(std::memory_order_relaxed);
            while (packed_depth(seen) < iteration_depth &&
                   !pool.deepest.compare_exchange_weak(seen, mine, std::memory_order_release,
                                                       std::memory_order_relaxed)) {
            }
        }
        return score;
    }

    // Another thread finished this iteration, or a deeper one, while this one searched: its
    // answer is this thread's, and the search goes on past it.
    iteration_overtaken   = 0;
    stop_search           = 0;
    const uint64_t word   = pool.deepest.load(std::memory_order_acquire);
    Move move;
    move.from             = static_cast<int8_t>(word >> 8);
    move.to               = static_cast<int8_t>(word >> 16);
    move.promotion        = static_cast<int8_t>(word >> 24);
    const int taken_score = static_cast<int32_t>(static_cast<uint32_t>(word >> 32));
    const int chosen      = root_index(root, move);
    if (chosen == root.move_count) {
        // Not a move of this thread's root list: it searches the iteration again itself, and
        // follows no other thread for the rest of this search.
        follows_shared = false;
        --iteration_depth;
        if (completed_depth > 0) {
            root.best_move = completed_move;
        }
        return completed_score;
    }
    root.best_move  = root.moves[chosen];
    iteration_depth = std::max(iteration_depth, packed_depth(word));
    last_score      = taken_score;
    root_alpha      = -INF_SCORE;
    root_beta       = INF_SCORE;
    if (helper_stop == nullptr && !search_abandoned) {
        print_pv(taken_score, 1, stdout);
    }
    return taken_score;
}

bool Engine::iteration_done_elsewhere() const {
    return search_pool != nullptr && follows_shared && pv_line_count == 1 &&
           packed_depth(search_pool->deepest.load(std::memory_order_relaxed)) >= iteration_depth;
}
