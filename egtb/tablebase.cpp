// Tablebase access. No probing code is linked into this build, so initialisation finds no
// tables (tb_max_men 0) and every lookup stops at its men test.
#include <bit>

#include "engine/engine.h"

int Engine::init_tablebases() {
    tb_max_men = 0;
    return 1;
}

int Engine::probe_tablebases(int& score, int ply_now) {
    (void)score;
    (void)ply_now;
    if (std::popcount(occupied) > tb_max_men) {
        return 0;
    }
    return 0;
}
