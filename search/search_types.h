// Records and constants of the search: score scale, bounds, the transposition table, the
// per-ply records, the move picker's state and the search counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "board/board_types.h"

inline constexpr int MATE           = 10000;
inline constexpr int INF_SCORE      = 10001;
inline constexpr int MATE_THRESHOLD = 9940;
inline constexpr int DRAW_SCORE     = 0;
inline constexpr int ONE_PLY        = 8;  // search depths are in eighths of a ply
// A win the Syzygy tables know scores this less the ply it was found at: above every static
// score (at most 9000), below the Gaviota tables' distances to mate (9680 and above), and far
// from MATE_THRESHOLD, so that nothing takes it for a mate.
inline constexpr int SYZYGY_WIN_SCORE = 9400;

// Bound codes, shared by the table, the search, the tablebases and the recognizers.
inline constexpr int BOUND_EXACT = 3;
inline constexpr int BOUND_UPPER = 4;
inline constexpr int BOUND_LOWER = 5;

// probe_hash results below the bound codes.
inline constexpr int HASH_MISS    = 0;
inline constexpr int HASH_NO_NULL = 1;
inline constexpr int HASH_FOUND   = 2;

// How a search is limited.
inline constexpr int LIMIT_CLOCK     = 0;
inline constexpr int LIMIT_MOVE_TIME = 1;
inline constexpr int LIMIT_DEPTH     = 2;

// Thinking output forms (think's post mode): none, console, XBoard, UCI.
inline constexpr int POST_NONE    = 0;
inline constexpr int POST_CONSOLE = 1;
inline constexpr int POST_XBOARD  = 2;
inline constexpr int POST_UCI     = 3;

// Depth of the search benchmark ("velkoran bench", build/bench) unless one is given.
inline constexpr int BENCH_DEPTH = 7;

// The ratings a user may choose the engine's strength in; the highest is the full engine.
inline constexpr int MIN_STRENGTH_ELO = 1350;
inline constexpr int MAX_STRENGTH_ELO = 1900;

// One entry as the search reads and writes it.
struct HashEntry {
    uint32_t key_low = 0;
    uint32_t key_high = 0;
    int16_t score = 0;
    int8_t depth = 0;  // whole plies
    int8_t from = 0;
    int8_t to = 0;
    uint8_t flags = 0;  // bits 0-1 bound - 3, bit 2 threat, bits 3-7 promotion piece
    int8_t age = 0;     // low 8 bits of the search id that wrote a depth-preferred slot
};
static_assert(sizeof(HashEntry) == 16, "four entries fill one 64-byte group");

// An entry as the table keeps it: two words that several search threads read and write at
// once. The data word holds score, depth, from, to, flags and age in the bytes HashEntry gives
// them; the key word is the key XOR the data word, so that an entry torn by two writers (the
// data of one, the key word of the other) fails the key test instead of passing as this
// position's. An empty slot (both words 0) reads as key 0.
struct HashSlot {
    std::atomic<uint64_t> key_word{0};
    std::atomic<uint64_t> data_word{0};

    HashEntry load() const;
    void store(const HashEntry& entry);
};
static_assert(sizeof(HashSlot) == 16, "four entries fill one 64-byte group");

// Slots 0/1: always-replace for white/black to move; slots 2/3: depth-preferred.
struct alignas(64) HashGroup {
    HashSlot slot[4];
};
static_assert(sizeof(HashGroup) == 64, "one group per cache line");

// The main engine owns its groups; the engines of the helper threads borrow them.
struct HashGroupDeleter {
    bool owner = true;
    void operator()(HashGroup* groups) const {
        if (owner) {
            delete[] groups;
        }
    }
};

struct TranspositionTable {
    std::unique_ptr<HashGroup[], HashGroupDeleter> entries;
    uint32_t group_mask = 0;
    uint32_t hits = 0;
    int32_t size_mb = 8;
};

// Parallel search: the pool of helper threads is search/threads.cpp's own.
inline constexpr int MAX_THREADS = 64;
inline constexpr int MAX_DEFERRED = 32;  // per node; more are searched in their turn
struct HelperPool;
struct HelperPoolDeleter {
    void operator()(HelperPool* pool) const;
};

struct PlyRecord {
    Move killer1;
    Move killer2;
    Move best_move;
    Move moves[MAX_MOVES];
    int64_t scores[MAX_MOVES] = {};
    int32_t move_count = 0;
    int32_t extension = 0;  // eighths of a ply given to the move that led to this ply
    // Parallel search: moves put off because another thread was searching them.
    Move deferred[MAX_DEFERRED];
    int64_t deferred_scores[MAX_DEFERRED] = {};
};

// The staged picker's state for one node; it lives in the node's frame and works on the
// node's PlyRecord (search/move_picker.cpp).
struct MovePicker {
    int stage = 0;          // next stage to enter
    int index = 0;          // next list position to hand out
    int stage_start = 0;    // first list position of the quiet stage
    Move hash_move;         // empty when the node has none
    bool in_check = false;
    bool killer1_searched = false;  // handed out in stage 2
    bool killer2_searched = false;  // handed out in stage 3
};

struct SearchStats {
    uint64_t nodes = 0;
    uint64_t qnodes = 0;
    int32_t null_tried = 0;
    int32_t null_cuts = 0;
    int32_t futility_cuts = 0;
    int32_t see_cuts = 0;
    int32_t delta_cuts = 0;
    int32_t check_ext = 0;
    int32_t recapture_ext = 0;
    int32_t push_ext = 0;
    int32_t threat_ext = 0;
    int32_t force1_ext = 0;
    int32_t force2_ext = 0;
    int32_t seldepth = 0;  // deepest ply any node reached, quiescence included
};

// Adds another search's counters (a helper thread's); seldepth is a depth, not a count, and
// is left as it is.
inline void add_counts(SearchStats& sum, const SearchStats& part) {
    sum.nodes += part.nodes;
    sum.qnodes += part.qnodes;
    sum.null_tried += part.null_tried;
    sum.null_cuts += part.null_cuts;
    sum.futility_cuts += part.futility_cuts;
    sum.see_cuts += part.see_cuts;
    sum.delta_cuts += part.delta_cuts;
    sum.check_ext += part.check_ext;
    sum.recapture_ext += part.recapture_ext;
    sum.push_ext += part.push_ext;
    sum.threat_ext += part.threat_ext;
    sum.force1_ext += part.force1_ext;
    sum.force2_ext += part.force2_ext;
}

// Most lines a search reports at once (UCI "MultiPV").
inline constexpr int MAX_PV_LINES = 64;

// One line of a search that reports several (UCI "MultiPV"): its variation, score and the
// window and depth of the search that found it.
struct PvLine {
    Move moves[MAX_PLY];
    int32_t length = 0;
    int32_t score = 0;
    int32_t alpha = 0;  // a score at or outside the window is only a bound
    int32_t beta = 0;
    int32_t depth = 0;
};

// Indexed by piece type; the king's 10000 makes a king capture end every exchange.
inline constexpr int EXCHANGE_VALUE[7] = {0, 10000, 975, 500, 325, 325, 100};

// Results of one ponder cycle.
inline constexpr int PONDER_IDLE      = 0;
inline constexpr int PONDER_REPLY_NOW = 1;
inline constexpr int PONDER_MOVED     = 2;

// "ping" lines the engine's own search holds back until its move is out; one more stops it.
inline constexpr int MAX_DEFERRED_PINGS = 4;
