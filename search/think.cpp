// The search driver: think() resets the search, sets the time budget, answers the trivial
// cases, orders the root moves and deepens iteratively with aspiration windows; root_search()
// is the move loop of the root.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

namespace {

constexpr int ASPIRATION_WINDOW       = 35;
constexpr int EASY_MOVE_MARGIN        = 200;
constexpr int HASH_MOVE_BONUS         = 20000;
constexpr int64_t PREVIOUS_BEST_BONUS = 2000000000000LL;

// Gain in closeness to the centre, with from measured against file e and to against file d.
int centralisation_gain(const Move& move) {
    return (std::abs(file_of(move.from) - 4) + std::abs(rank_of(move.from) - 3)) -
           (std::abs(file_of(move.to) - 3) + std::abs(rank_of(move.to) - 3));
}

bool pawn_reaches_seventh(const Move& move) {
    return move.piece == PAWN && (rank_of(move.to) == 6 || rank_of(move.to) == 1);
}

}  // namespace

Move Engine::think(int post) {
    // 1. Reset.
    ++search_id;
    stats           = SearchStats{};
    stop_search     = 0;
    iteration_depth = 0;
    ply             = 0;
    next_poll       = 0;
    last_score      = 0;
    for (PlyRecord& record : ply_records) {
        record.killer1   = Move{};
        record.killer2   = Move{};
        record.best_move = Move{};
    }
    memset(history_scores, 0, sizeof history_scores);
    think_post_mode = post;

    // 2. - 3. The evaluation's root snapshot; a new stage needs its own tables, and entries
    //    scored with the old ones would mislead the search.
    prepare_evaluation();
    if (game_stage != tables_stage) {
        select_stage_tables();
        clear_hash();
        clear_pawn_hash();
    }

    // 4. - 5. Time budget (clock mode only) and the start of the clock.
    set_move_time();
    start_time_ms = clock_ms();

    // 6. Every pseudo-legal root move.
    PlyRecord& root = ply_records[0];
    root.move_count = 0;
    generate_captures(root.moves, root.move_count);
    generate_noncaptures(root.moves, root.move_count);

    // 7. The root's hash move; a deep enough entry lets the iterations start later, but never
    //    past the depth limit: the limit is tested only after an iteration, and a
    //    depth-limited search reads no input, so nothing else would end it.
    Move hash_move;
    int hash_score = 0;
    {
        int threat       = 0;
        int stored_depth = 0;
        Move stored;
        if (probe_hash(side_to_move, hash_key, 0, 0, -INF_SCORE, INF_SCORE, hash_score, stored,
                       threat, &stored_depth) != HASH_MISS) {
            Move rebuilt = move_from_squares(stored.from, stored.to, stored.promotion);
            if (is_move_valid(rebuilt)) {
                hash_move       = rebuilt;
                iteration_depth = std::clamp(stored_depth, 0, std::max(depth_limit - 1, 0));
            }
        }
    }

    // Some helper threads begin a ply deeper, so that they do not search in step with the rest.
    if (helper_depth_offset != 0) {
        iteration_depth =
            std::min(iteration_depth + helper_depth_offset, std::max(depth_limit - 1, 0));
    }

    // 8. Only legal moves stay, in their order.
    const int mover = side_to_move;
    int legal       = 0;
    for (int i = 0; i < root.move_count; ++i) {
        const Move move = root.moves[i];
        play_move(move);
        const bool illegal = king_attacked(mover);
        take_back();
        if (!illegal) {
            root.moves[legal++] = move;
        }
    }
    root.move_count = legal;

    // 9. Nothing to think about.
    if (legal == 0) {
        return Move{};
    }
    if (legal == 1 && !pondering) {
        return root.moves[0];
    }

    // 10. The book, while the game is within six half-moves of its last book move.
    if (book_enabled && !analyzing && last_book_ply + 6 >= game_ply) {
        const Move book_move = choose_book_move();
        if (is_move_valid(book_move)) {
            last_book_ply  = game_ply;
            root.best_move = book_move;
            return book_move;
        }
    }

    // 11. Root ordering by a quiescence score after each move.
    for (int i = 0; i < legal; ++i) {
        const Move move = root.moves[i];
        int64_t score   = 0;
        play_move(move);
        if (!is_empty_move(hash_move) && same_move(move, hash_move)) {
            score = hash_score + HASH_MOVE_BONUS;
        } else {
            score = -quiesce(-MATE, MATE);
            if ((move.flags & MOVE_PROMOTION) != 0 && move.promotion != QUEEN) {
                score -= 50;
            }
            score += (move.flags & MOVE_CASTLE) != 0 ? 50 : centralisation_gain(move);
        }
        take_back();
        root.scores[i] = score;
    }
    for (int i = 0; i < legal; ++i) {
        pick_best(root, i);
    }
    if (root.scores[0] > MATE) {
        root.scores[0] -= HASH_MOVE_BONUS;
    }

    // 12. Easy move: the first move stands out, as a recapture or a quiet choice. With a single
    //     move (only searched while pondering) there is nothing to stand out against.
    easy_move = 0;
    if (legal >= 2 && root.scores[0] > root.scores[1] + EASY_MOVE_MARGIN) {
        const Move& first = root.moves[0];
        bool recapture    = false;
        if (game_ply > 0) {
            const Move& last = history[game_ply - 1].move;
            recapture        = (first.flags & MOVE_CAPTURE) != 0 && first.to == last.to &&
                        first.captured == last.piece;
        }
        if (recapture || root.scores[0] < 100) {
            easy_move = 1;
        }
    }

    // 13.
    if (post == 1) {
        print_search_header();
    }

    // 14. The first window lies around the ordering score of the first move.
    root.best_move        = root.moves[0];
    const int first_score = static_cast<int>(root.scores[0]);
    root_alpha            = first_score - ASPIRATION_WINDOW;
    root_beta             = first_score + ASPIRATION_WINDOW;
    last_score            = root_alpha;
    previous_score        = root_alpha;

    // 15. Iterative deepening, with the helper threads searching beside it until it ends.
    start_helpers();
    for (;;) {
        // 15.1
        ++iteration_depth;
        const int depth = ONE_PLY * iteration_depth;
        int s           = root_search(root_alpha, root_beta, depth);
        previous_score  = last_score;
        last_score      = s;

        // 15.2 Aspiration failures: the failing side opened, then the full window.
        if (!stop_search && (s <= root_alpha || s >= root_beta)) {
            if (s <= root_alpha) {
                root_beta  = root_alpha;
                root_alpha = -INF_SCORE;
            } else {
                root_alpha = root_beta;
                root_beta  = INF_SCORE;
            }
            s              = root_search(root_alpha, root_beta, depth);
            previous_score = last_score;
            last_score     = s;
            if (!stop_search && (s <= root_alpha || s >= root_beta)) {
                root_alpha     = -INF_SCORE;
                root_beta      = INF_SCORE;
                s              = root_search(root_alpha, root_beta, depth);
                previous_score = last_score;
                last_score     = s;
            }
        }

        // 15.3
        root_alpha = s - ASPIRATION_WINDOW;
        root_beta  = s + ASPIRATION_WINDOW;

        // 15.4 A mate within the depth searched will not change.
        if (std::abs(s) >= MATE - iteration_depth) {
            break;
        }

        // 15.5 The best move first, the others by the size of their subtrees.
        for (int i = 0; i < legal; ++i) {
            if (same_move(root.moves[i], root.best_move)) {
                root.scores[i] += PREVIOUS_BEST_BONUS;
            }
        }
        for (int i = 0; i < legal; ++i) {
            pick_best(root, i);
        }

        // 15.6
        if (stop_search || iteration_depth >= depth_limit) {
            break;
        }
    }

    stop_helpers();

    // 16.
    if (post == 1 && !ponder_guessing && !pondering && !analyzing) {
        print_search_stats();
    }

    // 17.
    return root.best_move;
}

int Engine::root_search(int alpha, int beta, int depth) {
    PlyRecord& root = ply_records[0];

    // 1.
    ++stats.nodes;
    if (root.move_count == 0) {
        print_pv(-INF_SCORE, 1, stdout);
        return -INF_SCORE;
    }

    // 2.
    int best  = -INF_SCORE;
    int bound = BOUND_UPPER;

    // 3. Root moves in their order.
    for (int i = 0; i < root.move_count; ++i) {
        const Move move = root.moves[i];

        // 3.1
        root_move_index = i;
        if (think_post_mode == POST_CONSOLE || think_post_mode == POST_UCI) {
            print_root_progress(move, i + 1);
        }

        // 3.2 Extensions without a cap.
        play_move(move);
        int extension = 0;
        if (history[game_ply].in_check) {
            extension += 8;
            ++stats.check_ext;
        }
        if (pawn_reaches_seventh(move)) {
            extension += 6;
            ++stats.push_ext;
        }
        ply_records[1].extension = extension;

        // 3.3
        const uint64_t nodes_before = stats.nodes;
        const int child_depth       = depth + extension - ONE_PLY;
        int s                       = 0;
        if (i == 0) {
            s = -search(-beta, -alpha, child_depth, 1);
        } else {
            s = -search(-alpha - 1, -alpha, child_depth, 1);
            if (s > alpha && s < beta && !stop_search && depth > 16) {
                s = -search(-beta, -s, child_depth, 1);
            }
        }

        // 3.4 - 3.5 A stopped subtree's value means nothing. A GUI that stopped its analysis
        //     with a move has already left this position, and would read the variation
        //     against the new one.
        take_back();
        if (stop_search) {
            if (!(analysis_session && has_pending_line)) {
                print_pv(last_score, 1, stdout);
            }
            return last_score;
        }

        // 3.6 - 3.8
        root.scores[i] = static_cast<int64_t>(stats.nodes - nodes_before);
        if (s > best) {
            best = s;
        }
        if (s > alpha) {
            root.best_move = move;
            last_score     = s;
            print_pv(s, 0, stdout);
            if (s >= beta) {
                store_hash(side_to_move, hash_key, depth / 8, ply, BOUND_LOWER, s, move, 0,
                           search_id);
                return s;
            }
            alpha = s;
            bound = BOUND_EXACT;
        }
    }

    // 4.
    if (bound == BOUND_UPPER) {
        print_pv(best, 1, stdout);
        return best;
    }
    store_hash(side_to_move, hash_key, depth / 8, ply, BOUND_EXACT, alpha, root.best_move, 0,
               search_id);
    return best;
}
