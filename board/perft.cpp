// Perft, which counts the leaves of the legal move tree to check generation and the game
// record against published totals, and perf, which times the generators alone.
#include <cassert>
#include <cinttypes>

#include "board/attack_test.h"
#include "board/game_record.h"
#include "engine/engine.h"

namespace {

constexpr int PERF_ITERATIONS = 1000000;

// How often the commands look for a reason to stop: a line typed at the terminal or the
// interrupt key, so that a person who typed perft 20 need not kill the program.
constexpr uint64_t PERFT_POLL_MOVES = 1000000;
constexpr int PERF_POLL_MASK        = 0xffff;  // generator runs between two looks, minus one

// Milliseconds between two clock readings; the clock wraps, so subtract without overflow.
int32_t elapsed_ms(int32_t start, int32_t end) {
    return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

// Count per second, truncated to 32 bits; 0 when no time was measured at all.
long rate_per_second(double count, int32_t ms) {
    if (ms == 0) {
        return 0;
    }
    const double rate = count / (ms / 1000.0);
    if (rate >= 2147483647.0) {
        return 2147483647L;
    }
    if (rate <= -2147483648.0) {
        return -2147483647L - 1;
    }
    return static_cast<long>(static_cast<int32_t>(rate));
}

// Room for a move list without the zero fill that Move's initialisers would cost at every node
// of the walk: a union member is not initialised unless the constructor says so.
union MoveBuffer {
    MoveBuffer() {}
    Move moves[MAX_MOVES];
};

// What the last ply of the walk saves of its position before playing its moves.
struct Saved {
    uint64_t hash_key;
    uint64_t pawn_key;
    int8_t side_to_move;
    int8_t castle_rights;
    int8_t ep_square;
};

// take_back_record_move for a move of the last ply, with the saved state put back.
inline void take_back_leaf(Engine& e, const Move& move, const Saved& before) {
    --e.game_ply;
    --e.ply;
    e.side_to_move = before.side_to_move;
    unmake_pieces<false>(e, move);
    e.hash_key      = before.hash_key;
    e.pawn_key      = before.pawn_key;
    e.castle_rights = before.castle_rights;
    e.ep_square     = before.ep_square;
    assert(e.check_position() && e.castle_rights == e.history[e.game_ply].castle &&
           e.ep_square == ep_square_from_record(e) &&
           e.board[move.from]->side == e.side_to_move);
}

}  // namespace

// Only a person at the console can mean to stop a count: from a pipe or a file the lines
// after it are the script's next commands, and under a GUI the protocol owns the input.
void Engine::begin_listening_count() {
    count_listens = !xboard_mode && !uci_mode;
    if (count_listens) {
        catch_interrupts();
    }
    count_reads_input = count_listens && input_is_terminal();
}

void Engine::end_listening_count() {
    if (count_listens) {
        release_interrupts();
    }
    count_listens     = false;
    count_reads_input = false;
}

bool Engine::count_interrupted() const {
    return interrupt_caught() || (count_reads_input && input_waiting());
}

uint64_t Engine::perft(int depth) {
    if (depth < 1) {
        depth = 1;
    }
    if (depth > MAX_HISTORY - 1 - game_ply) {
        return 0;
    }
    // The dots belong to the position the count starts from, whatever ply the game is at.
    return perft_walk(depth, ply + 1);
}

uint64_t Engine::perft_walk(int depth, int dot_ply) {
    // 1. A local list, left uninitialised: the generators write every move before it is read
    MoveBuffer buffer;
    Move* list = buffer.moves;
    int count  = 0;

    // 2. In check only the legal moves, otherwise every pseudo-legal one
    if (history[game_ply].in_check) {
        generate_legal_moves(list, count);
    } else {
        generate_captures(list, count);
        generate_noncaptures(list, count);
    }

    // 3. No move, no leaf
    if (count < 1) {
        return 0;
    }
    perft_work += static_cast<uint64_t>(count);
    if (perft_work >= perft_poll_at) {
        perft_poll_at += PERFT_POLL_MOVES;
        perft_stopped = count_interrupted();
    }

    // 4. Play each move, keep the legal ones. The last ply below the start takes its moves
    //    back by putting back the state it saved rather than undoing each move's terms: a
    //    position reached by a move has exactly the rights and en-passant square its record
    //    gives, so the keys, rights and square it had are those taking back would compute.
    uint64_t total     = 0;
    const bool leaves  = depth == 1 && ply >= dot_ply;
    const Saved before = {hash_key, pawn_key, side_to_move, castle_rights, ep_square};
    for (int i = 0; i < count; ++i) {
        play_record_move(*this, list[i], depth > 1);
        if (!king_is_attacked(*this, side_to_move ^ 1)) {
            if (ply == dot_ply) {
                printf(".");
            }
            total += depth > 1 ? perft_walk(depth - 1, dot_ply) : 1;
        }
        if (leaves) {
            take_back_leaf(*this, list[i], before);
        } else {
            take_back_record_move(*this);
        }
        if (perft_stopped) {
            break;
        }
    }

    // 5. Total
    return total;
}

uint64_t Engine::perft_divide(int depth) {
    if (depth < 1 || depth > MAX_HISTORY - 1 - game_ply) {
        return 0;
    }
    Move list[MAX_MOVES];
    int count = 0;
    generate_legal_moves(list, count);
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        play_move(list[i]);
        const uint64_t leaves = depth > 1 ? perft_walk(depth - 1, -1) : 1;
        take_back();
        char text[8];
        move_to_uci(list[i], text);
        printf("%s: %" PRIu64 "\n", text, leaves);
        total += leaves;
    }
    printf("\nNodes searched: %" PRIu64 "\n", total);
    return total;
}

void Engine::perft_command(int depth) {
    // 1. Depth; a line deeper than the record can hold is refused
    if (depth < 1) {
        depth = 1;
    }
    if (depth > MAX_HISTORY - 1 - game_ply) {
        printf("perft depth %d too deep for the game record\n", depth);
        return;
    }

    // 2. Count, listening at the console; a line that stops it is left for the command loop
    perft_work    = 0;
    perft_stopped = false;
    begin_listening_count();
    perft_poll_at       = count_listens ? PERFT_POLL_MOVES : UINT64_MAX;
    const int32_t start = clock_ms();
    const uint64_t n    = perft(depth);
    const int32_t ms    = elapsed_ms(start, clock_ms());
    perft_poll_at       = UINT64_MAX;
    end_listening_count();

    // 3. Result line; a partial count is no total and is not shown as one
    if (perft_stopped) {
        perft_stopped = false;
        printf("\nperft stopped by input after %" PRIu64 " moves in %.2f secs\n", n, ms / 1000.0);
        return;
    }
    printf("\nsearched %" PRIu64 " moves in %.2f secs at a rate of %ld moves/sec\n", n, ms / 1000.0,
           rate_per_second(static_cast<double>(n), ms));
}

void Engine::perf_command() {
    if (game_ply + 1 >= MAX_HISTORY) {
        printf("perf needs room for one move in the game record\n");
        return;
    }

    // 1. A local list
    Move list[MAX_MOVES];
    int count = 0;

    // 2. Generation alone; at the console a typed line stops it and is left for the loop
    begin_listening_count();
    bool stopped      = false;
    int32_t generated = 0;
    const int32_t t0  = clock_ms();
    for (int i = 0; i < PERF_ITERATIONS && !stopped; ++i) {
        count = 0;
        generate_captures(list, count);
        generate_noncaptures(list, count);
        generated += count;
        stopped = (i & PERF_POLL_MASK) == PERF_POLL_MASK && count_interrupted();
    }
    const int32_t gen_ms = elapsed_ms(t0, clock_ms());

    // 3. Its line
    if (stopped) {
        end_listening_count();
        printf("perf stopped by input after generating %ld moves in %.2f secs\n",
               static_cast<long>(generated), gen_ms / 1000.0);
        return;
    }
    printf("generated %ld moves in %.2f secs at a rate of %ld moves/sec\n",
           static_cast<long>(generated), gen_ms / 1000.0, rate_per_second(generated, gen_ms));

    // 4. Generation with every move played and taken back, legal or not
    int32_t made     = 0;
    const int32_t t2 = clock_ms();
    for (int i = 0; i < PERF_ITERATIONS && !stopped; ++i) {
        count = 0;
        generate_captures(list, count);
        generate_noncaptures(list, count);
        for (int j = 0; j < count; ++j) {
            play_move(list[j]);
            take_back();
        }
        made += count;
        stopped = (i & PERF_POLL_MASK) == PERF_POLL_MASK && count_interrupted();
    }
    const int32_t made_ms = elapsed_ms(t2, clock_ms());
    end_listening_count();

    // 5. Its line
    if (stopped) {
        printf("perf stopped by input after generating/making/unmaking %ld moves in %.2f secs\n",
               static_cast<long>(made), made_ms / 1000.0);
        return;
    }
    printf("generated/made/unmade %ld moves in %.2f secs at a rate of %ld moves/sec\n",
           static_cast<long>(made), made_ms / 1000.0, rate_per_second(made, made_ms));
}
