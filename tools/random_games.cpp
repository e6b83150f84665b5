// Random games as PGN on standard output, for measuring book builds on collections of any
// size: random_games GAMES [PLIES [SEED]]. Each game plays uniformly drawn legal moves from the
// start for PLIES half-moves (12 by default), or until mate or stalemate, and gets a result
// drawn at random. Almost every position after the first few half-moves is new, the hardest
// case for the book's tables; the same seed gives the same games.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include "engine/engine.h"

namespace {

constexpr const char* RESULTS[] = {"1-0", "0-1", "1/2-1/2"};

long argument(int argc, char** argv, int index, long fallback) {
    if (index >= argc) {
        return fallback;
    }
    char* end         = nullptr;
    const long number = strtol(argv[index], &end, 10);
    return *end == '\0' && number >= 0 ? number : -1;
}

void write_game(Engine& engine, std::mt19937_64& random, long plies) {
    const char* result = RESULTS[random() % 3];
    printf("[Event \"random\"]\n[White \"random\"]\n[Black \"random\"]\n[Result \"%s\"]\n\n",
           result);
    engine.set_fen(START_FEN);
    engine.reset_history();
    for (long ply = 0; ply < plies && !engine.game_record_full(); ++ply) {
        Move moves[MAX_MOVES];
        int count = 0;
        engine.generate_legal_moves(moves, count);
        if (count == 0) {
            break;
        }
        const Move move = moves[random() % static_cast<unsigned>(count)];
        char san[32];
        engine.move_to_san(move, san);
        if (ply % 2 == 0) {
            printf("%ld. ", ply / 2 + 1);
        }
        printf("%s ", san);
        engine.play_move(move);
    }
    printf("%s\n\n", result);
}

}  // namespace

int main(int argc, char** argv) {
    const long games = argument(argc, argv, 1, -1);
    const long plies = argument(argc, argv, 2, 12);
    const long seed  = argument(argc, argv, 3, 1);
    if (games < 0 || plies < 0 || seed < 0 || argc > 4) {
        fprintf(stderr, "usage: random_games GAMES [PLIES [SEED]]\n");
        return 2;
    }
    init_attack_tables();
    Engine* engine = new (std::nothrow) Engine;
    if (engine == nullptr) {
        fprintf(stderr, "cannot allocate the engine\n");
        return 1;
    }
    std::mt19937_64 random(static_cast<uint64_t>(seed));
    for (long game = 0; game < games; ++game) {
        write_game(*engine, random, plies);
    }
    delete engine;
    return fflush(stdout) == 0 ? 0 : 1;
}
