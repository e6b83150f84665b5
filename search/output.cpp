// Thinking output: the console header and progress lines, the principal variation in the
// console and XBoard forms, and the statistics block after a console search.
#include <cinttypes>
#include <cstdio>

#include "engine/engine.h"

namespace {

int32_t elapsed_since(int32_t start) {
    return static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
}

double percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

void Engine::print_search_header() {
    if (limit_mode != LIMIT_DEPTH && !analyzing && !pondering && !ponder_guessing) {
        printf("SearchTime=%8d\n", move_time_ms);
    }
    printf("depth     nodes   score    time  pv\n");
}

void Engine::print_root_progress(const Move& move, int number) {
    if (pv_depth > iteration_depth) {
        return;
    }
    // A carriage return and no newline: the next progress or variation line overwrites it.
    printf("\r%3d   %9" PRIu64 "   %2d/%d  %6.2f ", iteration_depth, stats.nodes, number,
           ply_records[0].move_count, elapsed_since(start_time_ms) / 1000.0);
    char san[16];
    move_to_san(move, san);
    printf(side_to_move == BLACK ? " 1. ... %s   " : " 1. %s   ", san);
}

void Engine::print_pv(int score, int flag, FILE* stream) {
    // 1.
    if (pv_depth > iteration_depth || think_post_mode == 0) {
        return;
    }
    const bool console    = think_post_mode == 1;
    const int32_t elapsed = elapsed_since(start_time_ms);

    // 2.
    if (console) {
        fprintf(stream, "\r%3d%c  %9" PRIu64 "  %6.2f  %6.2f ", iteration_depth,
                flag == 1 ? '&' : ' ', stats.nodes, score / 100.0, elapsed / 1000.0);
    } else {
        fprintf(stream, "%d %d %d %" PRIu64, iteration_depth, score, elapsed / 10, stats.nodes);
    }

    // 3. Move numbers count from the root, whatever the game's move number.
    int start = 1;
    if (side_to_move == BLACK) {
        fprintf(stream, " 1. ...");
        start = 2;
    }

    // 4. The root's best move, then the table's moves, played out on the board. The walk
    //    never runs past the per-ply records nor past the end of the game record.
    int shown = 0;
    Move move = ply_records[0].best_move;
    while (is_move_valid(move)) {
        if (side_to_move == WHITE) {
            const int number = start + shown / 2;
            if (console && (number - 1) % 3 == 0 && number > 1) {
                fprintf(stream, "\n\t\t\t        ");
            }
            fprintf(stream, " %d. ", number);
        } else {
            fprintf(stream, " ");
        }
        char san[16];
        move_to_san(move, san);
        fprintf(stream, "%s", san);
        if (shown == 0) {
            if (score >= root_beta) {
                fprintf(stream, "!");
            } else if (score <= root_alpha) {
                fprintf(stream, "?");
            }
        }
        play_move(move);
        ++shown;
        if (repetition_count() > 0 || shown >= iteration_depth || shown >= MAX_PLY - 1 ||
            game_ply + 1 >= MAX_HISTORY) {
            break;
        }
        const int remaining = iteration_depth - shown;
        int stored_score    = 0;
        int threat          = 0;
        Move stored;
        move = Move{};
        if (probe_hash(side_to_move, hash_key, remaining > 0 ? remaining : 0, ply, -INF_SCORE,
                       INF_SCORE, stored_score, stored, threat) != HASH_MISS) {
            move = move_from_squares(stored.from, stored.to, stored.promotion);
        }
    }

    // 5.
    fprintf(stream, "\n");
    for (int i = 0; i < shown; ++i) {
        take_back();
    }
}

void Engine::print_search_stats() {
    printf("\nUsedTime =%9d\n", elapsed_since(start_time_ms));
    printf("nodes    =%9" PRIu64 "   <%.1f%% quisnodes>\n", stats.nodes,
           percent(stats.qnodes, stats.nodes));
    printf("hashhits =%9d   pawnhashhits=%9d\n", static_cast<int>(hash_table.hits),
           static_cast<int>(pawn_hash.hits));
    printf("tbhits   =%9d   tbprobes    =%9d\n", tb_hits, tb_probes);
    printf("evalcuts =%9d   futilitycuts=%9d\n", eval_cuts, stats.futility_cuts);
    printf("SEEcuts  =%9d   deltacuts   =%9d\n", stats.see_cuts, stats.delta_cuts);
    printf(
        "nulltried=%9d   <%.1f%% effective>\n", stats.null_tried,
        percent(static_cast<uint64_t>(stats.null_cuts), static_cast<uint64_t>(stats.null_tried)));
    printf("checkext =%9d   threatext   =%9d\n", stats.check_ext, stats.threat_ext);
    printf("force1ext=%9d   force2ext   =%9d\n", stats.force1_ext, stats.force2_ext);
    printf("recapext =%9d   pushext     =%9d\n", stats.recapture_ext, stats.push_ext);
}
