// Thinking output: the console header and progress lines, the principal variation in the
// console and XBoard forms, and the statistics block after a console search.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"

namespace {

int32_t elapsed_since(int32_t start) {
    return static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
}

double percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// A UCI GUI is told about the root move being searched at most this often, and only once the
// search has run this long: short searches would otherwise flood it.
constexpr int32_t CURRMOVE_DELAY_MS    = 1000;
constexpr int32_t CURRMOVE_INTERVAL_MS = 250;
// A UCI GUI that has waited this long for a depth of several lines is shown each line as it
// is done, with the lines still to search as the depth before left them.
constexpr int32_t LINE_BY_LINE_MS = 3000;
// The most positions looked at to work out the mate a line of a mate score shows.
constexpr int MATE_PROOF_NODES = 100000;

// "score cp N" or, beyond the mate threshold, "score mate M" with M in moves (negative when
// the side to move is mated); a bound when the root window failed.
// The bound is the searched score's; shown may be the tables' value in its place.
void print_uci_score(FILE* stream, int shown, int score, int alpha, int beta) {
    if (shown >= MATE_THRESHOLD) {
        fprintf(stream, " score mate %d", (MATE - shown + 1) / 2);
    } else if (shown <= -MATE_THRESHOLD) {
        fprintf(stream, " score mate %d", -((MATE + shown) / 2));
    } else {
        fprintf(stream, " score cp %d", shown);
    }
    if (score >= beta) {
        fprintf(stream, " lowerbound");
    } else if (score <= alpha) {
        fprintf(stream, " upperbound");
    }
}

// A GUI reads a mate in N moves as 100000 + N and being mated in N as -100000 - N, and shows
// them as mates; the engine's own mate scores would read as a lead of some hundred pawns.
int xboard_score(int score) {
    if (score >= MATE_THRESHOLD) {
        return 100000 + (MATE - score + 1) / 2;
    }
    if (score <= -MATE_THRESHOLD) {
        return -100000 - (MATE + score) / 2;
    }
    return score;
}

}  // namespace

void move_to_uci(const Move& move, char* out) {
    Engine::move_to_text(move, out);
    for (char* p = out; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

void Engine::print_search_header() {
    if (limit_mode != LIMIT_DEPTH && !analyzing && !pondering && !ponder_guessing) {
        printf("SearchTime=%8d\n", move_time_ms);
    }
    printf("depth     nodes   score    time  pv\n");
}

void Engine::print_root_progress(const Move& move, int number) {
    if (think_post_mode == POST_UCI) {
        const int32_t now = clock_ms();
        if (elapsed_since(go_start_ms) < CURRMOVE_DELAY_MS ||
            elapsed_since(last_currmove_ms) < CURRMOVE_INTERVAL_MS) {
            return;
        }
        last_currmove_ms = now;
        char text[8];
        move_to_uci(move, text);
        printf("info currmove %s currmovenumber %d\n", text, number);
        return;
    }
    if (pv_depth > iteration_depth) {
        return;
    }
    // A carriage return and no newline: the next progress or variation line overwrites it.
    printf("\r%3d   %9" PRIu64 "   %2d/%d  %6.2f ", iteration_depth, searched_nodes(), number,
           ply_records[0].move_count, elapsed_since(start_time_ms) / 1000.0);
    char san[16];
    move_to_san(move, san);
    printf(side_to_move == BLACK ? " 1. ... %s   " : " 1. %s   ", san);
}

void Engine::print_pv(int score, int flag, FILE* stream) {
    // 1. A UCI GUI is shown every depth.
    const bool uci = think_post_mode == POST_UCI;
    if ((pv_depth > iteration_depth && !uci && !final_pv_line) || think_post_mode == POST_NONE) {
        return;
    }
    pv_printed = true;
    // A mate shown as a bound is no proven mate when the bound runs the other way.
    const bool proven = (score >= MATE_THRESHOLD && score > root_alpha) ||
                        (score <= -MATE_THRESHOLD && score < root_beta);
    Move line[MAX_PLY];
    const int length = collect_pv(ply_records[0].best_move, line, proven ? &score : nullptr);
    if (uci) {
        PvLine shown;
        std::copy(line, line + length, shown.moves);
        shown.length = length;
        shown.score  = score;
        shown.alpha  = root_alpha;
        shown.beta   = root_beta;
        shown.depth  = iteration_depth;
        print_uci_line(shown, 1, stream);
        return;
    }
    const bool console    = think_post_mode == POST_CONSOLE;
    const int32_t elapsed = static_cast<int32_t>(std::min<int64_t>(search_time_ms(), INT32_MAX));
    const uint64_t nodes  = searched_nodes();  // every thread's

    // 2.
    if (console) {
        fprintf(stream, "\r%3d%c  %9" PRIu64 "  %6.2f  %6.2f ", iteration_depth,
                flag == 1 ? '&' : ' ', nodes, shown_score(score) / 100.0, elapsed / 1000.0);
    } else {
        fprintf(stream, "%d %d %d %" PRIu64, iteration_depth, xboard_score(shown_score(score)),
                elapsed / 10, nodes);
    }

    // 3. Move numbers count from the root, whatever the game's move number.
    int start = 1;
    if (side_to_move == BLACK) {
        fprintf(stream, " 1. ...");
        start = 2;
    }

    // 4. The variation in SAN, each move on the position it is played in.
    for (int shown = 0; shown < length; ++shown) {
        const Move& move = line[shown];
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
    }

    // 5.
    fprintf(stream, "\n");
    for (int i = 0; i < length; ++i) {
        take_back();
    }
}

int Engine::collect_pv(const Move& first, Move* line, int* mate_score) {
    // The walk never runs past the per-ply records nor past the end of the game record.
    int length = 0;
    Move move  = first;
    while (is_move_valid(move)) {
        line[length] = move;
        play_move(move);
        ++length;
        if (repetition_count() > 0 || length >= iteration_depth || length >= MAX_PLY - 1 ||
            game_ply + 1 >= MAX_HISTORY) {
            break;
        }
        const int remaining = iteration_depth - length;
        int stored_score    = 0;
        int threat          = 0;
        Move stored;
        move = Move{};
        if (probe_hash(side_to_move, hash_key, remaining > 0 ? remaining : 0, ply, -INF_SCORE,
                       INF_SCORE, stored_score, stored, threat) != HASH_MISS) {
            move = move_from_squares(stored.from, stored.to, stored.promotion);
        }
    }
    for (int i = 0; i < length; ++i) {
        take_back();
    }
    if (mate_score == nullptr || std::abs(*mate_score) < MATE_THRESHOLD) {
        return length;
    }
    return fit_mate_line(*mate_score, line, length);
}

Move Engine::table_move() {
    int score  = 0;
    int threat = 0;
    Move stored;
    if (probe_hash(side_to_move, hash_key, 0, ply, -INF_SCORE, INF_SCORE, score, stored, threat) ==
        HASH_MISS) {
        return Move{};
    }
    const Move move = move_from_squares(stored.from, stored.to, stored.promotion);
    return is_move_valid(move) && is_legal_move(move.from, move.to) ? move : Move{};
}

int Engine::table_move_first(Move* moves) {
    int count = 0;
    generate_legal_moves(moves, count);
    const Move hinted = table_move();
    for (int i = 1; i < count; ++i) {
        if (same_move(moves[i], hinted)) {
            std::swap(moves[0], moves[i]);
        }
    }
    return count;
}

// The table's moves and the depth an iteration stops at need not make the mate the score
// claims: entries of other depths and other threads' searches sit on the way, and a mate found
// by extensions is longer than the depth. The walked line is kept when it is a mate; else the
// mate is worked out move by move, the quickest the score allows first. A quicker mate than
// the score's is a proven better score, and the line shows it with that score.
int Engine::fit_mate_line(int& score, Move* line, int length) {
    const int plies = MATE - std::abs(score);
    if (length < 1 || plies < 1 || plies >= MAX_PLY - 1 || game_ply + plies + 2 >= MAX_HISTORY) {
        return length;
    }
    // The table's hit counter is the console statistics'; looking up a line changes nothing.
    const int32_t saved_hits = hash_table.hits;
    const bool root_mates    = score > 0;
    Move fitted[MAX_PLY];
    int mated_at = 0;
    int played   = 0;
    while (played < plies && mated_at == 0) {
        const Move move = played < length ? line[played] : table_move();
        if (is_empty_move(move) || !is_move_valid(move) || !is_legal_move(move.from, move.to)) {
            break;
        }
        fitted[played] = move;
        play_move(move);
        ++played;
        if (checkmated() && (played % 2 == 1) == root_mates) {
            mated_at = played;
        }
    }
    for (int i = 0; i < played; ++i) {
        take_back();
    }
    int budget = MATE_PROOF_NODES;
    for (int q = root_mates ? 1 : 2; mated_at == 0 && q <= plies && budget > 0; q += 2) {
        if (build_mate(q, fitted, budget)) {
            mated_at = q;
        }
    }
    hash_table.hits = saved_hits;
    if (mated_at == 0) {
        return length;
    }
    std::copy(fitted, fitted + mated_at, line);
    score = root_mates ? MATE - mated_at : mated_at - MATE;
    return mated_at;
}

bool Engine::checkmated() {
    Move moves[MAX_MOVES];
    int count = 0;
    generate_legal_moves(moves, count);
    return count == 0 && king_attacked(side_to_move);
}

bool Engine::build_mate(int plies, Move* line, int& budget) {
    // The first move is the root move the line is shown for.
    play_move(line[0]);
    int played = 1;
    bool mate  = plies == 1 && checkmated();
    while (!mate && played < plies && budget > 0) {
        const int left = plies - played;
        Move moves[MAX_MOVES];
        const int count = table_move_first(moves);
        bool found      = false;
        for (int i = 0; i < count && !found && budget > 0; ++i) {
            play_move(moves[i]);
            // The mating side needs a move after which every defence is mated in time; the
            // defender a move after which no quicker mate comes.
            found = left % 2 == 1 ? mated_within(left - 1, budget)
                                  : left < 3 || !mates_within(left - 3, budget);
            take_back();
            if (found) {
                line[played] = moves[i];
            }
        }
        if (!found) {
            break;
        }
        play_move(line[played]);
        ++played;
        mate = played == plies && checkmated();
    }
    for (int i = 0; i < played; ++i) {
        take_back();
    }
    return mate;
}

bool Engine::mates_within(int plies, int& budget) {
    if (--budget < 0 || plies < 1) {
        return false;
    }
    Move moves[MAX_MOVES];
    const int count = table_move_first(moves);
    for (int i = 0; i < count && budget >= 0; ++i) {
        play_move(moves[i]);
        // With one ply left only a check can mate.
        const bool mates =
            (plies > 1 || king_attacked(side_to_move)) && mated_within(plies - 1, budget);
        take_back();
        if (mates) {
            return true;
        }
    }
    return false;
}

bool Engine::mated_within(int plies, int& budget) {
    if (--budget < 0) {
        return false;
    }
    Move moves[MAX_MOVES];
    int count = 0;
    generate_legal_moves(moves, count);
    if (count == 0) {
        return king_attacked(side_to_move);
    }
    if (plies < 2) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        play_move(moves[i]);
        const bool mated = mates_within(plies - 1, budget);
        take_back();
        if (!mated) {
            return false;
        }
    }
    return true;
}

void Engine::print_uci_line(const PvLine& line, int number, FILE* stream) {
    if (number == 1) {
        uci_shown = line;
    }
    const int32_t time_ms = elapsed_since(go_start_ms);
    const uint64_t nodes  = searched_nodes();  // every thread's
    const uint64_t nps    = nodes * 1000 / static_cast<uint64_t>(std::max(time_ms, 1));
    // A line cut off by a table entry stands for the subtree the entry was searched to, so
    // the selective depth shown is never below the nominal one.
    fprintf(stream, "info depth %d seldepth %d multipv %d", line.depth,
            std::max<int>(stats.seldepth, line.depth), number);
    print_uci_score(stream, shown_score(line.score), line.score, line.alpha, line.beta);
    fprintf(stream, " nodes %" PRIu64 " nps %" PRIu64 " hashfull %d", nodes, nps, hash_full());
    // Only with Syzygy tables, so that the line stays as it was without them.
    if (syzygy_men > 0) {
        fprintf(stream, " tbhits %d", tb_hits - tb_hits_at_start);
    }
    fprintf(stream, " time %d pv", time_ms);
    for (int i = 0; i < line.length; ++i) {
        char text[8];
        move_to_uci(line.moves[i], text);
        fprintf(stream, " %s", text);
    }
    fprintf(stream, "\n");
}

void Engine::print_lines() {
    if (think_post_mode == POST_UCI) {
        // A search of limited strength compares more lines than the GUI asked to see.
        const int shown = std::min(pv_line_count, std::max(multi_pv, 1));
        for (int k = 0; k < shown; ++k) {
            print_uci_line(pv_lines[k], k + 1, stdout);
        }
    } else if (think_post_mode != POST_NONE) {
        // The console and XBoard forms have room for one variation: the best line's, walked
        // from the table like any other.
        ply_records[0].best_move = pv_lines[0].moves[0];
        root_alpha               = -INF_SCORE;
        root_beta                = INF_SCORE;
        print_pv(pv_lines[0].score, 1, stdout);
    }
}

bool Engine::shows_each_line() const {
    return think_post_mode == POST_UCI && elapsed_since(go_start_ms) >= LINE_BY_LINE_MS;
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
