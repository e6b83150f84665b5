// The staged move picker of the main search: hash move, captures best-first, two killers,
// then quiet moves by history and static bonuses; a side in check gets one sorted list of its
// legal moves instead. Also the cutoff bookkeeping that feeds killers and history.
#include <utility>

#include "engine/engine.h"

namespace {

// Stages of a node not in check, in the order they are entered; a node in check builds its
// whole list in STAGE_HASH and goes straight to STAGE_DONE.
constexpr int STAGE_HASH     = 0;
constexpr int STAGE_CAPTURES = 1;
constexpr int STAGE_KILLER1  = 2;
constexpr int STAGE_KILLER2  = 3;
constexpr int STAGE_QUIET    = 4;
constexpr int STAGE_DONE     = 5;

// Quiet moves past this many picks are taken in generation order, unsorted.
constexpr int SORTED_QUIET_PICKS = 4;

constexpr int64_t EVASION_HASH_SCORE    = 10000;
constexpr int64_t EVASION_KILLER1_SCORE = 5000;
constexpr int64_t EVASION_KILLER2_SCORE = 2500;

// Stored moves keep only from, to and promotion, so that is all that can be compared.
bool same_squares(const Move& a, const Move& b) {
    return a.from == b.from && a.to == b.to && a.promotion == b.promotion;
}

// What generate_captures produces: the moves ordered by the capture score.
bool is_capture_stage_move(const Move& move) {
    return (move.flags & MOVE_CAPTURE) != 0 || move.promotion == QUEEN;
}

// Distances of a quiet move's squares from the centre, by 0x88 index. Intentional: the
// from-square is measured against the e-file and the to-square against the d-file, so moves
// towards the queen side look slightly better.
constexpr auto CENTRE_DISTANCE = [] {
    struct Table {
        int8_t from[128];
        int8_t to[128];
    } t{};
    auto distance = [](int a, int b) { return a > b ? a - b : b - a; };
    for (int sq = 0; sq < 128; ++sq) {
        t.from[sq] = static_cast<int8_t>(distance(file_of(sq), 4) + distance(rank_of(sq), 3));
        t.to[sq]   = static_cast<int8_t>(distance(file_of(sq), 3) + distance(rank_of(sq), 3));
    }
    return t;
}();

int64_t quiet_score(const Engine& engine, const Move& move) {
    const int from = move.from;
    const int to   = move.to;
    int64_t score  = engine.history_scores[from & 127][to & 127];
    if (engine.castle_rights != 0 && (move.flags & MOVE_CASTLE) != 0) {
        return score + (to > from ? 50 : 80);
    }
    if ((move.flags & MOVE_PROMOTION) != 0) {
        return score + EXCHANGE_VALUE[move.promotion] - 100;
    }
    return score + CENTRE_DISTANCE.from[from & 127] - CENTRE_DISTANCE.to[to & 127];
}

// Enters the stage after the one handed out; false when none is left. Out of line, so that
// handing out a listed move, by far the most common call, stays a short path.
[[gnu::noinline]] bool enter_next_stage(Engine& engine, MovePicker& picker, PlyRecord& record) {
    const Move& hash    = picker.hash_move;
    const bool has_hash = !is_empty_move(hash);
    // picker.stage names the stage after the one being handed out
    switch (picker.stage) {
    case STAGE_HASH:
        if (picker.in_check) {
            // Every legal move at once, hash move and killers first
            int count = 0;
            engine.generate_legal_moves(record.moves, count);
            for (int i = 0; i < count; ++i) {
                const Move candidate = record.moves[i];
                int64_t value;
                if (same_squares(candidate, hash)) {
                    value = EVASION_HASH_SCORE;
                } else if (same_squares(candidate, record.killer1)) {
                    value = EVASION_KILLER1_SCORE;
                } else if (same_squares(candidate, record.killer2)) {
                    value = EVASION_KILLER2_SCORE;
                } else {
                    value = engine.capture_score(candidate, true);
                }
                record.scores[i] = value;
            }
            record.move_count  = count;
            picker.stage       = STAGE_DONE;
            picker.stage_start = count;
            return true;
        }
        if (has_hash) {
            // The score it would have carried in the stage that generates it
            record.moves[0]   = hash;
            record.scores[0]  = is_capture_stage_move(hash) ? engine.capture_score(hash, false)
                                                            : quiet_score(engine, hash);
            record.move_count = 1;
        }
        picker.stage = STAGE_CAPTURES;
        return true;

    case STAGE_CAPTURES: {
        const int start = record.move_count;
        int count       = start;
        engine.generate_captures(record.moves, count);
        int kept = start;
        for (int i = start; i < count; ++i) {
            const Move candidate = record.moves[i];
            if (has_hash && same_squares(candidate, hash)) {
                continue;
            }
            record.moves[kept]  = candidate;
            record.scores[kept] = engine.capture_score(candidate, false);
            ++kept;
        }
        record.move_count = kept;
        picker.stage      = STAGE_KILLER1;
        return true;
    }

    case STAGE_KILLER1:
    case STAGE_KILLER2: {
        const bool first   = picker.stage == STAGE_KILLER1;
        const Move& killer = first ? record.killer1 : record.killer2;
        picker.stage       = first ? STAGE_KILLER2 : STAGE_QUIET;
        if (is_empty_move(killer) || (has_hash && same_squares(killer, hash)) ||
            !engine.is_move_valid(killer)) {
            return true;
        }
        // Killers are quiet moves, outside the ordering of either scored stage
        record.moves[record.move_count]  = killer;
        record.scores[record.move_count] = 0;
        ++record.move_count;
        if (first) {
            picker.killer1_searched = true;
        } else {
            picker.killer2_searched = true;
        }
        return true;
    }

    case STAGE_QUIET: {
        // A killer that was not handed out (it did not fit this position) must not hide
        // the quiet move that happens to share its squares.
        const int start = record.move_count;
        int count       = start;
        engine.generate_noncaptures(record.moves, count);
        int kept = start;
        for (int i = start; i < count; ++i) {
            const Move candidate = record.moves[i];
            if ((has_hash && same_squares(candidate, hash)) ||
                (picker.killer1_searched && same_squares(candidate, record.killer1)) ||
                (picker.killer2_searched && same_squares(candidate, record.killer2))) {
                continue;
            }
            record.moves[kept]  = candidate;
            record.scores[kept] = quiet_score(engine, candidate);
            ++kept;
        }
        record.move_count  = kept;
        picker.stage_start = start;
        picker.stage       = STAGE_DONE;
        return true;
    }

    default:
        return false;
    }
}

}  // namespace

void Engine::init_picker(MovePicker& picker, const Move& hash_move, bool in_check) {
    picker.stage                = STAGE_HASH;
    picker.index                = 0;
    picker.stage_start          = 0;
    picker.hash_move            = hash_move;
    picker.in_check             = in_check;
    picker.killer1_searched     = false;
    picker.killer2_searched     = false;
    ply_records[ply].move_count = 0;
}

bool Engine::next_move(MovePicker& picker, Move& move, int64_t& score) {
    PlyRecord& record = ply_records[ply];
    for (;;) {
        // Hand out what the stages so far have listed
        if (picker.index < record.move_count) {
            const int i = picker.index++;
            if (picker.in_check || picker.stage == STAGE_KILLER1 ||
                (picker.stage == STAGE_DONE && i - picker.stage_start < SORTED_QUIET_PICKS)) {
                pick_best(record, i);
            }
            move  = record.moves[i];
            score = record.scores[i];
            return true;
        }
        if (!enter_next_stage(*this, picker, record)) {
            return false;
        }
    }
}

void Engine::pick_best(PlyRecord& record, int index) {
    // Strictly higher replaces, so the earliest of equal scores wins.
    int best           = index;
    int64_t best_score = record.scores[index];
    for (int i = index + 1; i < record.move_count; ++i) {
        if (record.scores[i] > best_score) {
            best       = i;
            best_score = record.scores[i];
        }
    }
    if (best != index) {
        std::swap(record.moves[index], record.moves[best]);
        std::swap(record.scores[index], record.scores[best]);
    }
}

void Engine::record_cutoff(const Move& move, int depth) {
    // 1. History, saturating so that a long analysis cannot wrap the counter
    int32_t& counter  = history_scores[move.from & 127][move.to & 127];
    const int64_t sum = int64_t{counter} + int64_t{depth} * depth / 64 + 1;
    counter           = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);

    // 2. Killers: the newest first, a repeat changes nothing
    PlyRecord& record = ply_records[ply];
    if (!same_squares(move, record.killer1)) {
        record.killer2 = record.killer1;
        record.killer1 = move;
    }
}

int Engine::capture_score(const Move& move, bool exchange_victim) {
    const int victim = exchange_victim ? EXCHANGE_VALUE[move.captured] : PIECE_VALUE[move.captured];
    const int gain   = victim + (move.promotion != 0 ? EXCHANGE_VALUE[move.promotion] : 0);
    // Among evasions a king move counts only what it takes: an exchange would weigh the king
    // itself at 10000.
    if (exchange_victim && move.piece == KING) {
        return gain;
    }
    const int mover = EXCHANGE_VALUE[move.piece];
    return mover < gain ? gain - mover : see(move);
}
