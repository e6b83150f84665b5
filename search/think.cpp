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

// A "go mate" aim of that many moves (0: none) is reached by a mate in 2 x moves - 1 plies;
// a Syzygy win, scored below every mate, is none.
bool reaches_mate_aim(int score, int moves) {
    return moves > 0 && score > SYZYGY_WIN_SCORE && score >= MATE - (2 * moves - 1);
}

// Only the root moves among the chosen ones stay, in their order; when none of them is among
// the chosen, the list stays whole.
int keep_chosen_moves(PlyRecord& root, const Move* chosen, int chosen_count) {
    int kept = 0;
    for (int i = 0; i < root.move_count; ++i) {
        for (int c = 0; c < chosen_count; ++c) {
            if (same_move(root.moves[i], chosen[c])) {
                root.moves[kept++] = root.moves[i];
                break;
            }
        }
    }
    if (kept > 0) {
        root.move_count = kept;
    }
    return root.move_count;
}

}  // namespace

Move Engine::think(int post) {
    // 1. Reset.
    ++search_id;
    stats            = SearchStats{};
    stop_search          = 0;
    first_iteration_done = 0;
    search_abandoned     = 0;
    iteration_depth  = 0;
    completed_depth  = 0;
    ply              = 0;
    next_poll        = 0;
    last_score       = 0;
    for (PlyRecord& record : ply_records) {
        record.killer1   = Move{};
        record.killer2   = Move{};
        record.best_move = Move{};
    }
    memset(history_scores, 0, sizeof history_scores);
    think_post_mode          = post;
    tb_hits_at_start         = tb_hits;
    pv_printed               = false;
    const int strength_lines = begin_strength_search();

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
                hash_move = rebuilt;
                // An analysis starts from the first depth, which the table makes quick: a GUI
                // that has just sent the move along the line would show nothing until the
                // depth of the entry was done.
                if (!analyzing && !uci_infinite) {
                    iteration_depth = std::clamp(stored_depth, 0, std::max(depth_limit - 1, 0));
                }
            }
        }
    }

    // Some helper threads begin a ply deeper, so that they do not search in step with the rest.
    if (helper_depth_offset != 0) {
        iteration_depth =
            std::min(iteration_depth + helper_depth_offset, std::max(depth_limit - 1, 0));
    }

    // 8. Only legal moves stay, in their order, and of them only those a GUI chose.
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
    const int all_legal = legal;
    if (search_move_count > 0) {
        legal = keep_chosen_moves(root, search_moves, search_move_count);
    }
    root_restricted = legal < all_legal ? 1 : 0;
    narrow_root_moves(root);
    legal = root.move_count;

    // 9. Nothing to think about, unless a GUI wants the one move it chose analysed.
    pv_line_count = 0;
    if (legal == 0) {
        return Move{};
    }
    // An analysis searches a single move too: its client waits for a line about it.
    if (legal == 1 && !pondering && !analyzing && search_move_count == 0) {
        return root.moves[0];
    }

    // 10. The book (standard chess only), while the game is within six half-moves of its last
    //     book move: the own book first, since it learns from the engine's games, then the
    //     Polyglot book.
    if (book_enabled && !chess960 && !analyzing && last_book_ply + 6 >= game_ply) {
        Move book_move = choose_book_move();
        if (!is_move_valid(book_move) && polyglot_file != nullptr) {
            book_move = choose_polyglot_move();
        }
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

    // Iterations that start past the first from the root entry begin with the entry's move,
    // the best of a search that looked at every root move: the clock may stop them at once.
    first_iteration_done = iteration_depth > 0 && same_move(root.moves[0], hash_move) ? 1 : 0;

    // 14. The first window lies around the ordering score of the first move.
    root.best_move        = root.moves[0];
    const int first_score = static_cast<int>(root.scores[0]);
    root_alpha            = first_score - ASPIRATION_WINDOW;
    root_beta             = first_score + ASPIRATION_WINDOW;
    last_score            = root_alpha;
    previous_score        = root_alpha;

    // 15. Iterative deepening, with the helper threads searching beside it until it ends.
    pv_line_count =
        std::clamp(std::max(multi_pv, strength_lines), 1, std::min(legal, MAX_PV_LINES));
    start_helpers();
    if (pv_line_count > 1) {
        deepen_lines();
    } else {
        deepen();
        keep_single_line(last_score, iteration_depth);
    }
    stop_helpers();
    adopt_deeper_result();
    print_unshown_result();
    choose_weaker_move();
    wait_out_strength_time();

    // 16.
    if (post == 1 && !ponder_guessing && !pondering && !analyzing) {
        print_search_stats();
    }

    // 17.
    return root.best_move;
}

// An analysis that ended before the depth the lines start at (a short mate, a depth limit)
// would have shown nothing, and a client waiting for a line would wait for ever: its final
// line is shown whatever the depth. A search a GUI left for another position shows nothing.
void Engine::print_unshown_result() {
    if (!analyzing || pv_printed || search_abandoned ||
        (think_post_mode != POST_CONSOLE && think_post_mode != POST_XBOARD)) {
        return;
    }
    final_pv_line = true;
    if (pv_line_count > 1) {
        print_lines();
    } else {
        print_pv(last_score, 1, stdout);
    }
    final_pv_line = false;
}

// The line without its variation: walking the table for it would add table hits that the
// console statistics show.
void Engine::keep_single_line(int score, int depth) {
    PvLine& line  = pv_lines[0];
    line.moves[0] = ply_records[0].best_move;
    line.length   = 1;
    line.score    = score;
    line.alpha    = root_alpha;
    line.beta     = root_beta;
    line.depth    = depth;
}

void Engine::deepen() {
    PlyRecord& root = ply_records[0];
    for (;;) {
        // 15.1 - 15.2
        ++iteration_depth;
        if (search_pool != nullptr) {
            begin_shared_iteration();
        }
        int s = aspiration_search(ONE_PLY * iteration_depth, 0);
        if (search_pool != nullptr) {
            s = end_shared_iteration(s);
        }
        if (!stop_search) {
            first_iteration_done = 1;
            completed_depth      = iteration_depth;
            completed_move  = root.best_move;
            completed_score = s;
        }

        // 15.3
        strength_depth_done = stop_search ? strength_depth_done : 1;
        root_alpha          = s - ASPIRATION_WINDOW;
        root_beta           = s + ASPIRATION_WINDOW;

        // 15.4 A mate within the depth searched will not change; a "go mate" ends at its mate.
        if (std::abs(s) >= MATE - iteration_depth || reaches_mate_aim(s, mate_limit)) {
            break;
        }

        // 15.5 The best move first, the others by the size of their subtrees.
        for (int i = 0; i < root.move_count; ++i) {
            if (same_move(root.moves[i], root.best_move)) {
                root.scores[i] += PREVIOUS_BEST_BONUS;
            }
        }
        for (int i = 0; i < root.move_count; ++i) {
            pick_best(root, i);
        }

        // 15.6
        if (stop_search || iteration_depth >= depth_limit) {
            break;
        }
    }
}

int Engine::aspiration_search(int depth, int first) {
    // 15.1
    int s          = root_search(root_alpha, root_beta, depth, first);
    previous_score = last_score;
    last_score     = s;

    // 15.2 Aspiration failures: the failing side opened, then the full window.
    if (!stop_search && (s <= root_alpha || s >= root_beta)) {
        if (s <= root_alpha) {
            root_beta  = root_alpha;
            root_alpha = -INF_SCORE;
        } else {
            root_alpha = root_beta;
            root_beta  = INF_SCORE;
        }
        s              = root_search(root_alpha, root_beta, depth, first);
        previous_score = last_score;
        last_score     = s;
        if (!stop_search && (s <= root_alpha || s >= root_beta)) {
            root_alpha     = -INF_SCORE;
            root_beta      = INF_SCORE;
            s              = root_search(root_alpha, root_beta, depth, first);
            previous_score = last_score;
            last_score     = s;
        }
    }
    return s;
}

// Several lines, as the one-line search deepens: at each depth first the best of all root
// moves, then the best of the rest, and so on, each line with an aspiration window around its
// score at the depth before. The lines' moves stay in front of the root list, best first, the
// other moves behind them in the order of their subtrees' sizes. A line's variation is read
// from the table as soon as it is found, before the next line's search can overwrite it.
void Engine::deepen_lines() {
    PlyRecord& root = ply_records[0];
    const int lines = pv_line_count;

    // The root entry's depth tells how deep the first line was searched, not the others, and
    // a GUI that has just sent a move waits for every line: the iterations start from the
    // first, which the table makes quick.
    iteration_depth = 0;

    // Before a depth is done, each line is its root move with its ordering score.
    for (int k = 0; k < lines; ++k) {
        PvLine& line  = pv_lines[k];
        line.moves[0] = root.moves[k];
        line.length   = 1;
        line.score    = static_cast<int>(std::clamp<int64_t>(root.scores[k], -MATE, MATE));
        line.alpha    = -INF_SCORE;
        line.beta     = INF_SCORE;
        line.depth    = iteration_depth;
    }
    for (;;) {
        ++iteration_depth;
        std::copy(pv_lines, pv_lines + lines, pv_previous);
        int done = 0;
        while (done < lines && search_line(done, ONE_PLY * iteration_depth)) {
            ++done;
            if (done < lines && shows_each_line()) {
                print_lines();
            }
        }

        // Stopped: the lines done at this depth, the rest from the depth before, best first.
        if (done < lines) {
            std::stable_sort(pv_lines, pv_lines + lines,
                             [](const PvLine& a, const PvLine& b) { return a.score > b.score; });
            if (done > 0) {
                print_lines();
            }
            break;
        }
        last_score           = pv_lines[0].score;
        strength_depth_done  = 1;
        first_iteration_done = 1;
        print_lines();

        // Every line a mate within the depth searched, or the mate a "go mate" looks for.
        bool settled = true;
        for (int k = 0; k < lines; ++k) {
            settled = settled && std::abs(pv_lines[k].score) >= MATE - iteration_depth;
        }
        if (settled || reaches_mate_aim(pv_lines[0].score, mate_limit)) {
            break;
        }
        for (int i = lines; i < root.move_count; ++i) {
            pick_best(root, i);
        }
        if (stop_search || iteration_depth >= depth_limit) {
            break;
        }
    }
    root.best_move = pv_lines[0].moves[0];
}

bool Engine::search_line(int first, int depth) {
    PlyRecord& root = ply_records[0];

    // The clock reads the first line's scores; the later lines leave them alone.
    const int saved_last     = last_score;
    const int saved_previous = previous_score;
    root_alpha               = pv_previous[first].score - ASPIRATION_WINDOW;
    root_beta                = pv_previous[first].score + ASPIRATION_WINDOW;
    root.best_move           = root.moves[first];
    const int s              = aspiration_search(depth, first);
    if (first > 0) {
        last_score     = saved_last;
        previous_score = saved_previous;
    }
    if (stop_search) {
        return false;
    }

    // The line's move to the front of the moves left, the others keeping their order.
    int found = first;
    while (found < root.move_count && !same_move(root.moves[found], root.best_move)) {
        ++found;
    }
    if (found < root.move_count) {
        std::rotate(root.moves + first, root.moves + found, root.moves + found + 1);
        std::rotate(root.scores + first, root.scores + found, root.scores + found + 1);
    }
    PvLine& line = pv_lines[first];
    int score    = s;
    line.length  = collect_pv(root.moves[first], line.moves, &score);
    line.score   = score;
    line.alpha   = -INF_SCORE;  // the last window held the score: it is exact
    line.beta    = INF_SCORE;
    line.depth   = iteration_depth;

    // A line of the rest can come out above the one before it: lines stay best first.
    for (int k = first; k > 0 && pv_lines[k].score > pv_lines[k - 1].score; --k) {
        std::swap(pv_lines[k], pv_lines[k - 1]);
        std::swap(root.moves[k], root.moves[k - 1]);
        std::swap(root.scores[k], root.scores[k - 1]);
    }

    // The lines still to search show what the depth before found, less the moves now shown.
    int next = first + 1;
    for (int p = 0; p < pv_line_count && next < pv_line_count; ++p) {
        bool shown = false;
        for (int k = 0; k <= first; ++k) {
            shown = shown || same_move(pv_lines[k].moves[0], pv_previous[p].moves[0]);
        }
        if (!shown) {
            pv_lines[next++] = pv_previous[p];
        }
    }
    return true;
}

int Engine::root_search(int alpha, int beta, int depth, int first) {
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

    // 3. Root moves in their order (a later line of several leaves out the ones before it).
    const bool one_line = pv_line_count <= 1;
    for (int i = first; i < root.move_count; ++i) {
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
        if (i == first) {
            s = -search(-beta, -alpha, child_depth, 1);
        } else {
            s = -search(-alpha - 1, -alpha, child_depth, 1);
            if (s > alpha && s < beta && !stop_search && depth > 16) {
                s = -search(-beta, -s, child_depth, 1);
            }
        }

        // 3.4 - 3.5 A stopped subtree's value means nothing. A GUI that stopped the search
        //     with a move or a new game has already left this position, and would read the
        //     variation against the new one.
        take_back();
        if (stop_search) {
            if (one_line && !search_abandoned && !iteration_overtaken) {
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
            if (one_line) {
                print_pv(s, 0, stdout);
            }
            if (s >= beta) {
                if (first == 0 && !root_restricted) {
                    store_hash(side_to_move, hash_key, depth / 8, ply, BOUND_LOWER, s, move, 0,
                               search_id);
                }
                return s;
            }
            alpha = s;
            bound = BOUND_EXACT;
        }
    }

    // 4.
    if (bound == BOUND_UPPER) {
        if (one_line) {
            print_pv(best, 1, stdout);
        }
        return best;
    }
    if (first == 0 && !root_restricted) {
        store_hash(side_to_move, hash_key, depth / 8, ply, BOUND_EXACT, alpha, root.best_move, 0,
                   search_id);
    }
    return best;
}
