// The recursive principal variation search below the root: fail-soft alpha-beta over depths in
// eighths of a ply, with the transposition table, tablebases, null move with threat detection,
// internal iterative deepening at principal-variation nodes, futility pruning and extensions.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "board/game_record.h"
#include "engine/engine.h"

namespace {

constexpr int CHECK_EXTENSION     = 8;
constexpr int FRACTION_EXTENSION  = 6;  // recapture, threat, seventh-rank push, single reply
constexpr int TWO_REPLY_EXTENSION = 3;
constexpr int MAX_EXTENSION       = 8;

constexpr int NULL_REDUCTION      = 24;
constexpr int NULL_DEEP_REDUCTION = 32;  // above the limit below
constexpr int NULL_LIMIT          = 48;
constexpr int NULL_LIMIT_ENDGAME  = 64;  // both sides below 9 units of pieces
constexpr int IID_MIN_DEPTH       = 24;
constexpr int IID_REDUCTION       = 16;
constexpr int RESEARCH_MIN_DEPTH  = 16;  // zero-window fails are not re-searched up to here

constexpr int NEAR_MARGIN     = 300;
constexpr int FAR_MARGIN      = 600;
constexpr int DEEP_FUTILE_GAP = 975;

// Parallel search: from this depth on, a move another thread is searching is put off.
constexpr int DEFER_MIN_DEPTH = 24;

// Forced replies in check: the picker has listed every legal reply, best first after the
// first pick, so the list length and the second entry tell how forced the move is.
int forced_reply_extension(const PlyRecord& record, int searched, int64_t own_score,
                           SearchStats& stats) {
    if (record.move_count == 1) {
        ++stats.force1_ext;
        return FRACTION_EXTENSION;
    }
    if (record.move_count != 2) {
        return 0;
    }
    if (searched == 0 && record.scores[1] < 0 && own_score > 0) {
        ++stats.force1_ext;
        return FRACTION_EXTENSION;
    }
    ++stats.force2_ext;
    return TWO_REPLY_EXTENSION;
}

}  // namespace

uint64_t busy_move_key(uint64_t position, const Move& move) {
    const uint64_t code = static_cast<uint64_t>(static_cast<uint8_t>(move.from)) |
                          static_cast<uint64_t>(static_cast<uint8_t>(move.to)) << 8 |
                          static_cast<uint64_t>(static_cast<uint8_t>(move.promotion)) << 16;
    return (position ^ ((code + 1) * 0x9E3779B97F4A7C15ULL)) | 1;
}

int Engine::search(int alpha, int beta, int depth, int null_ok) {
    const int node_ply = ply;
    PlyRecord& record  = ply_records[node_ply];

    // 1. No best move yet. The hash group is fetched now so that its cache miss overlaps the
    //    repetition test; a node that drops into quiescence never probes it.
    record.best_move = Move{};
    if (depth > 0 && hash_table.entries) {
        __builtin_prefetch(&hash_table.entries[static_cast<uint32_t>(hash_key) &
                                               hash_table.group_mask]);
    }

    // 2. Input poll every 2000 nodes; once stopped, every node returns at once.
    if (stats.nodes > next_poll) {
        if (stop_search) {
            return 0;
        }
        poll_input();
        if (stop_search) {
            return 0;
        }
        // A node budget ("nps") is kept to a twentieth of the usual poll's slack.
        next_poll += nps_rate > 0 ? 100 : 2000;
    }

    // 3. Repetition of any earlier position with the same side to move within the fifty-move
    //    window, inside the search or in the game before it.
    const HistoryEntry& entry = history[game_ply];
    const int fifty           = entry.fifty;
    for (int i = game_ply - 2; i >= game_ply - fifty && i >= 0; i -= 2) {
        if (history[i].key == hash_key) {
            return DRAW_SCORE;
        }
    }

    // 4. Fifty-move rule.
    if (fifty >= 100) {
        return DRAW_SCORE;
    }

    // 5. The last per-ply record: static evaluation.
    if (node_ply >= MAX_PLY - 1) {
        return evaluate(alpha, beta);
    }

    // 6. Depth used up.
    if (depth <= 0) {
        return quiesce(alpha, beta);
    }

    // 7. Principal-variation node: the root window, seen from this side.
    const bool pv_node = (node_ply & 1) == 0 ? (alpha == root_alpha && beta == root_beta)
                                             : (alpha == -root_beta && beta == -root_alpha);

    // 8. Count the node.
    ++stats.nodes;
    if (node_ply > stats.seldepth) {
        stats.seldepth = node_ply;
    }

    const int side      = side_to_move;
    const int other     = side ^ 1;
    const bool in_check = entry.in_check != 0;

    // 9. Hash probe.
    int hash_score = 0;
    int threat     = 0;
    Move stored;
    const int probe =
        probe_hash(side, hash_key, depth / 8, node_ply, alpha, beta, hash_score, stored, threat);

    // 10. A stored move that does not fit this position gives neither a cutoff nor a first move.
    Move hash_move;
    if (probe != HASH_MISS) {
        Move rebuilt = move_from_squares(stored.from, stored.to, stored.promotion);
        if (is_move_valid(rebuilt)) {
            if (probe >= BOUND_EXACT) {
                record.best_move = rebuilt;
                return hash_score;
            }
            hash_move = rebuilt;
        }
    }

    // 11. Tablebases.
    if (tb_enabled && game_stage == STAGE_ENDGAME && node_ply <= iteration_depth &&
        castle_rights == 0) {
        int tb_score = 0;
        if (probe_tablebases(tb_score, node_ply)) {
            store_hash(side, hash_key, depth / 8, node_ply, BOUND_EXACT, tb_score, Move{}, 0,
                       search_id);
            return tb_score;
        }
    }

    // 11.1 Syzygy, right after a capture or a pawn move (the only nodes its win/draw/loss
    //      tables answer for), at full men only with enough depth left. A bound that does not
    //      settle the window still holds: in a principal-variation node it limits the result.
    int tb_floor   = -INF_SCORE;
    int tb_ceiling = INF_SCORE;
    if (syzygy_men > 0 && fifty == 0 && castle_rights == 0) {
        const int men         = std::popcount(occupied);
        const int cardinality = std::min(syzygy_men, syzygy_probe_limit);
        int tb_score          = 0;
        int tb_bound          = 0;
        if (men <= cardinality && (men < cardinality || depth >= syzygy_probe_depth * ONE_PLY) &&
            probe_syzygy(tb_score, tb_bound, node_ply)) {
            if (tb_bound == BOUND_EXACT || (tb_bound == BOUND_LOWER && tb_score >= beta) ||
                (tb_bound == BOUND_UPPER && tb_score <= alpha)) {
                store_hash(side, hash_key, depth / 8, node_ply, tb_bound, tb_score, Move{}, 0,
                           search_id);
                return tb_score;
            }
            if (pv_node && tb_bound == BOUND_LOWER) {
                tb_floor = tb_score;
                alpha    = std::max(alpha, tb_score);
            } else if (pv_node) {
                tb_ceiling = tb_score;
            }
        }
    }

    // 12. Endgame recognizer of the material on the board: an exact verdict ends the node, a
    //     bound only when it settles the window.
    int known_score   = 0;
    const int verdict = recognize(known_score);
    if (verdict == BOUND_EXACT || (verdict == BOUND_LOWER && known_score >= beta) ||
        (verdict == BOUND_UPPER && alpha >= known_score)) {
        return known_score;
    }

    // 13. A known threat or a null move that would fail low anyway.
    if (threat || probe == HASH_NO_NULL) {
        null_ok = 0;
    }

    if (pv_node) {
        // 14. Internal iterative deepening for a first move to try.
        if (null_ok && is_empty_move(hash_move) && depth >= IID_MIN_DEPTH) {
            int s = search(alpha, beta, depth - IID_REDUCTION, 0);
            if (s <= alpha && !stop_search) {
                s = search(-INF_SCORE, beta, depth - IID_REDUCTION, 0);
            }
            if (s < beta && !stop_search && is_move_valid(record.best_move)) {
                hash_move = record.best_move;
            }
        }
    } else if (!in_check && null_ok && piece_units[side] > 0) {
        // 15. Null move.
        // 15.1 Pass: the empty move enters the game record like any other, so the repetition
        //      test and the principal-variation walk see it.
        const int8_t saved_ep = ep_square;
        HistoryEntry& passed  = history[game_ply];
        passed.move           = Move{};
        HistoryEntry& next    = history[game_ply + 1];
        next.key              = hash_key;
        next.in_check         = 0;
        next.fifty            = passed.fifty + 1;
        next.castle           = passed.castle;
        ++game_ply;
        ++ply;
        ply_records[ply].extension = 0;
        if (ep_square != 0) {
            set_ep_square(0);
        }
        side_to_move = static_cast<int8_t>(other);

        // 15.2 - 15.3
        const int limit =
            piece_units[WHITE] < 9 && piece_units[BLACK] < 9 ? NULL_LIMIT_ENDGAME : NULL_LIMIT;
        const bool deep   = depth > limit;
        const int reduced = depth - (deep ? NULL_DEEP_REDUCTION : NULL_REDUCTION);
        const int s       = -search(-beta, -beta + 1, reduced, 0);

        // 15.4 Back to this node.
        side_to_move = static_cast<int8_t>(side);
        if (ep_square != saved_ep) {
            set_ep_square(saved_ep);
        }
        --ply;
        --game_ply;
        ++stats.null_tried;

        // 15.5 - 15.6
        if (s >= beta && !stop_search) {
            ++stats.null_cuts;
            store_hash(side, hash_key, depth / 8, node_ply, BOUND_LOWER, s, Move{}, threat,
                       search_id);
            return s;
        }
        // Mated right after passing: the opponent threatens something.
        if (s == node_ply + 1 + (deep ? 1 : 0) - 9999) {
            threat = 1;
        }
    }

    // 16. Futility set-up at frontier nodes.
    bool futile       = false;
    int margin        = 0;
    const int balance = material[side] - material[other];
    if (!in_check && depth <= 24 && piece_units[other] > 3 && !threat) {
        const bool unextended = record.extension == 0;
        if (depth <= 8 && piece_units[side] > 3) {
            margin = NEAR_MARGIN;
            futile = alpha >= balance + NEAR_MARGIN;
        } else if (depth <= 16) {
            if (unextended) {
                margin = FAR_MARGIN;
                futile = alpha >= balance + FAR_MARGIN;
            }
        } else if (alpha >= balance + DEEP_FUTILE_GAP && unextended && piece_units[other] > 9) {
            depth -= 8;
            margin = FAR_MARGIN;
            futile = true;
        }
    }

    // 17. Move loop.
    int best = node_ply - MATE;
    Move best_move;
    int bound    = BOUND_UPPER;
    int legal    = 0;
    int searched = 0;
    MovePicker picker;
    init_picker(picker, hash_move, in_check);
    Move move;
    int64_t order_score = 0;
    // Futility cuts need only legality and the check flag, which the attack tests can read
    // without playing the move when each side has one king.
    const bool judge_unplayed = futile && one_king(*this, WHITE) && one_king(*this, BLACK);
    // Outside check only the moves pin_lines names can leave the king attacked; in check the
    // picker hands out legal moves only.
    const uint64_t pins    = in_check ? 0 : pin_lines(*this, side);
    uint64_t discoveries   = 0;  // lines the moving side's sliders see the other king through
    bool discoveries_known = false;
    // While other threads search, a move one of them is on waits until the others are done.
    const bool may_defer = busy_moves != nullptr && !in_check && depth >= DEFER_MIN_DEPTH;
    int deferred_count   = 0;
    int deferred_next    = 0;
    bool picked_all      = false;
    for (;;) {
        bool revisit = false;
        if (picked_all || !next_move(picker, move, order_score)) {
            picked_all = true;
            if (deferred_next == deferred_count) {
                break;
            }
            move        = record.deferred[deferred_next];
            order_score = record.deferred_scores[deferred_next];
            ++deferred_next;
            revisit = true;
        }
        const bool may_expose = !in_check && (move.piece == KING ||
                                              (move.flags & MOVE_EN_PASSANT) != 0 ||
                                              (pins >> SQ64[move.from] & 1) != 0);

        // 17.0 A move futility pruning will cut, judged without playing it. Whatever becomes
        //      of it, the record and the piece lists are left as playing and taking it back
        //      would leave them.
        if (judge_unplayed && legal > 0 && (move.flags & MOVE_CASTLE) == 0 &&
            move.captured != KING) {
            int gain = PIECE_VALUE[move.captured];
            if ((move.flags & MOVE_PROMOTION) != 0) {
                gain += PIECE_VALUE[move.promotion] - 100;
            }
            const int after = balance + gain;
            if (alpha > after + margin && std::abs(alpha) < MATE_THRESHOLD) {
                const bool illegal = may_expose && move_exposes_king(*this, side, move);
                if (!discoveries_known) {
                    discoveries       = pin_lines(*this, other);
                    discoveries_known = true;
                }
                if (illegal || !may_give_check(*this, side, move, discoveries) ||
                    !move_gives_check(*this, side, move)) {
                    history[game_ply].move = move;
                    if ((move.flags & (MOVE_CAPTURE | MOVE_PROMOTION)) != 0) {
                        relink_as_played(*this, move);
                    }
                    restore_record_rights(*this, history[game_ply].castle);
                    if (illegal) {
                        continue;
                    }
                    ++legal;
                    if (after > best) {
                        best      = after;
                        best_move = move;
                    }
                    ++stats.futility_cuts;
                    continue;
                }
            }
        }

        uint64_t busy = 0;
        std::atomic<uint64_t>* busy_slot = nullptr;
        if (may_defer && searched > 0) {
            busy      = busy_move_key(hash_key, move);
            busy_slot = &busy_moves[busy & busy_mask];
            if (!revisit && deferred_count < MAX_DEFERRED &&
                busy_slot->load(std::memory_order_relaxed) == busy) {
                record.deferred[deferred_count]        = move;
                record.deferred_scores[deferred_count] = order_score;
                ++deferred_count;
                continue;
            }
        }

        // 17.1 - 17.2 Play it; outside check the picker's moves are only pseudo-legal.
        play_record_move(*this, move);
        if (may_expose && king_attacked(side)) {
            take_back_record_move(*this);
            continue;
        }

        // 17.3 Material after the move. A child that keeps some depth probes the hash: its
        //      group is fetched while the extensions are worked out.
        if (depth > ONE_PLY && hash_table.entries) {
            __builtin_prefetch(&hash_table.entries[static_cast<uint32_t>(hash_key) &
                                                   hash_table.group_mask]);
        }
        ++legal;
        const int after        = material[side] - material[other];
        const bool gives_check = history[game_ply].in_check != 0;

        // 17.4 Futility pruning.
        if (legal > 1 && futile && !gives_check && alpha > after + margin &&
            std::abs(alpha) < MATE_THRESHOLD) {
            if (after > best) {
                best      = after;
                best_move = move;
            }
            ++stats.futility_cuts;
            take_back_record_move(*this);
            continue;
        }

        // 17.5 Extension of the child.
        int extension = 0;
        if (gives_check) {
            extension += CHECK_EXTENSION;
            ++stats.check_ext;
        }
        if ((move.flags & (MOVE_CAPTURE | MOVE_PROMOTION)) != 0 && order_score >= 0 &&
            after == std::abs(root_material)) {
            extension += FRACTION_EXTENSION;
            ++stats.recapture_ext;
        }
        if (threat) {
            extension += FRACTION_EXTENSION;
            ++stats.threat_ext;
        }
        if (move.piece == PAWN && (rank_of(move.to) == 6 || rank_of(move.to) == 1)) {
            extension += FRACTION_EXTENSION;
            ++stats.push_ext;
        }
        if (searched < 2 && in_check) {
            extension += forced_reply_extension(record, searched, order_score, stats);
        }
        if (extension > MAX_EXTENSION) {
            extension = MAX_EXTENSION;
        }
        if (node_ply + 1 > 2 * iteration_depth) {
            extension = 0;
        }
        ply_records[node_ply + 1].extension = extension;

        // 17.6 Principal variation search.
        const int child_depth = depth + extension - ONE_PLY;
        int s                 = 0;
        if (searched == 0) {
            s = -search(-beta, -alpha, child_depth, 1);
        } else {
            if (busy_slot != nullptr) {
                busy_slot->store(busy, std::memory_order_relaxed);
            }
            s = -search(-alpha - 1, -alpha, child_depth, 1);
            if (s > alpha && s < beta && !stop_search && depth > RESEARCH_MIN_DEPTH) {
                s = -search(-beta, -s, child_depth, 1);
            }
            if (busy_slot != nullptr) {
                uint64_t expected = busy;
                busy_slot->compare_exchange_strong(expected, 0, std::memory_order_relaxed);
            }
        }

        // 17.7 - 17.8
        ++searched;
        take_back_record_move(*this);
        if (stop_search) {
            return 0;
        }

        // 17.9 - 17.10
        if (s > best) {
            best      = s;
            best_move = move;
        }
        if (s > alpha) {
            if (s >= beta) {
                if (!in_check && (move.flags & (MOVE_CAPTURE | MOVE_PROMOTION)) == 0) {
                    record_cutoff(move, depth);
                }
                store_hash(side, hash_key, depth / 8, node_ply, BOUND_LOWER, s, move, threat,
                           search_id);
                return s;
            }
            alpha            = s;
            bound            = BOUND_EXACT;
            record.best_move = move;
        }
    }

    // 18. Mate or stalemate.
    if (legal == 0) {
        return in_check ? node_ply - MATE : DRAW_SCORE;
    }

    // 19. Store and return, fail-soft, within what the tables said.
    if (best < tb_floor) {
        best  = tb_floor;
        bound = BOUND_LOWER;
    } else if (best > tb_ceiling) {
        best  = tb_ceiling;
        bound = BOUND_UPPER;
    }
    store_hash(side, hash_key, depth / 8, node_ply, bound, best, best_move, threat, search_id);
    return best;
}
