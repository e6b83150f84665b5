// Playing strength below the full engine's: a node budget per move that halves with every
// ELO_PER_DOUBLING points less, several root lines, and a weighted draw among them, so that
// a weaker engine misses the deeper tactics and now and then prefers a slightly worse move,
// but never one that loses much more than its rating's margin against the best.
#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace {

// The node budget doubles every ELO_PER_DOUBLING points on a line through NODES_AT_MIN_ELO
// at the lowest rating; below GENTLE_BELOW_ELO it halves only every GENTLE_ELO_PER_DOUBLING
// points (18000 nodes at 1350): with the one slope all the way down, matches against rated
// opponents found the lowest settings far too weak.
constexpr double NODES_AT_MIN_ELO        = 10000.0;
constexpr double ELO_PER_DOUBLING        = 80.0;
constexpr int GENTLE_BELOW_ELO           = 1600;
constexpr double GENTLE_ELO_PER_DOUBLING = 110.0;

// Root lines a limited search compares; the draw weighs each by exp(-loss / spread).
constexpr int STRENGTH_LINES = 4;
// Centipawns at the lowest rating. The margin shrinks linearly towards SPREAD_END_ELO, the
// spread with the square of the distance to it: with a linear spread, matches against
// rated opponents found the upper ratings far too weak. Spread 0 always takes the best line.
constexpr double SPREAD_AT_MIN_ELO = 60.0;
constexpr int MARGIN_AT_MIN_ELO    = 200;
constexpr int MARGIN_AT_MAX_ELO    = 40;
// Where the spread and the margin reach their ends: a little past the full engine's rating,
// so that the ratings just below it still differ from it.
constexpr int SPREAD_END_ELO = 2000;

// The waiting a budget spent early leaves: a share, in per cent, of the move's time budget,
// drawn from this range, so that the engine neither answers at once nor always alike.
constexpr int WAIT_SHARE_MIN   = 50;
constexpr int WAIT_SHARE_RANGE = 40;

// 0 at SPREAD_END_ELO, 1 at the lowest rating.
double weakness(int elo) {
    return static_cast<double>(SPREAD_END_ELO - elo) / (SPREAD_END_ELO - MIN_STRENGTH_ELO);
}

}  // namespace

int Engine::set_strength(int elo) {
    strength_elo = elo <= 0 || elo >= MAX_STRENGTH_ELO ? 0 : std::max(elo, MIN_STRENGTH_ELO);
    return strength_elo;
}

int Engine::begin_strength_search() {
    strength_depth_done = 0;
    strength_spent      = 0;
    strength_nodes      = 0;
    // Analysis plays no move: it is the full engine's. Helpers only follow the main search.
    if (strength_elo == 0 || analyzing || uci_infinite || helper_stop != nullptr) {
        return 1;
    }
    const double at_gentle_end = (GENTLE_BELOW_ELO - MIN_STRENGTH_ELO) / ELO_PER_DOUBLING;
    const int from_gentle_end  = strength_elo - GENTLE_BELOW_ELO;
    const double doublings =
        at_gentle_end +
        from_gentle_end / (from_gentle_end < 0 ? GENTLE_ELO_PER_DOUBLING : ELO_PER_DOUBLING);
    strength_nodes = static_cast<uint64_t>(NODES_AT_MIN_ELO * std::exp2(doublings));
    return STRENGTH_LINES;
}

bool Engine::strength_budget_spent() {
    // The first depth always completes, so that a mate in one or a piece left hanging is seen
    // at any rating.
    if (strength_nodes == 0 || strength_spent || !strength_depth_done ||
        stats.nodes < strength_nodes) {
        return false;
    }
    strength_spent = 1;
    stop_search    = 1;
    return true;
}

void Engine::choose_weaker_move() {
    PlyRecord& root = ply_records[0];
    const int best  = pv_lines[0].score;
    // A mate is never passed over, and guessing the opponent's move wants the best guess.
    if (strength_nodes == 0 || !strength_depth_done || pv_line_count < 2 || ponder_guessing ||
        std::abs(best) >= MATE_THRESHOLD) {
        return;
    }
    const double w      = weakness(strength_elo);
    const double spread = SPREAD_AT_MIN_ELO * w * w;
    const int margin =
        MARGIN_AT_MAX_ELO + static_cast<int>((MARGIN_AT_MIN_ELO - MARGIN_AT_MAX_ELO) * w);
    if (spread < 1.0) {
        return;
    }
    double weights[MAX_PV_LINES] = {};
    double total                 = 0.0;
    for (int k = 0; k < pv_line_count; ++k) {
        const int loss = best - pv_lines[k].score;
        if (loss <= margin && pv_lines[k].score > -MATE_THRESHOLD) {
            weights[k] = std::exp(-loss / spread);
            total += weights[k];
        }
    }
    // 15 random bits place the draw within the total weight.
    double draw = total * next_random() / 32768.0;
    int chosen  = 0;
    for (int k = 0; k < pv_line_count; ++k) {
        if (weights[k] > 0.0 && draw < weights[k]) {
            chosen = k;
            break;
        }
        draw -= weights[k];
    }
    root.best_move = pv_lines[chosen].moves[0];
    last_score     = pv_lines[chosen].score;
}

void Engine::wait_out_strength_time() {
    // Only a budget spent in a timed search of the engine's own move leaves time to wait out.
    if (!strength_spent || pondering || ponder_guessing || limit_mode == LIMIT_DEPTH) {
        return;
    }
    const int share = WAIT_SHARE_MIN + next_random() % (WAIT_SHARE_RANGE + 1);
    stop_search     = 0;
    idle_until(static_cast<int32_t>(static_cast<int64_t>(move_time_ms) * share / 100));
}
