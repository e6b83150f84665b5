// The engine's Syzygy values of positions read from standard input, one FEN a line (the
// half-move count of the FEN is used, where the engine's own FEN reader ignores it): prints
// "FEN;WDL;DTZ" per line, WDL from -2 (loss) to 2 (win) as the search's probe gives it and DTZ
// as the root ranking gives it, "-" where the tables give no value. tools/syzygy_compare.py
// checks them against /usr/games/fathom. Not a test: built on demand,
//     cmake --build build --target syzygy_values
//     build/syzygy_values DIR < fens
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "egtb/syzygy.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: syzygy_values DIR < fens\n");
        return 2;
    }
    auto engine = std::make_unique<Engine>();
    engine->start_bare();
    const SyzygyTables tables = syzygy_initialise(argv[1]);
    if (tables.largest == 0) {
        fprintf(stderr, "no Syzygy tables in %s\n", argv[1]);
        return 1;
    }
    char line[LINE_SIZE];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0') {
            continue;
        }
        engine->set_fen(line);
        engine->reset_history();
        // The FEN's fifth field, the half-moves since the last capture or pawn move.
        unsigned fifty = 0;
        const char* field = line;
        for (int i = 0; i < 4 && field != nullptr; ++i) {
            field = strchr(field + 1, ' ');
        }
        if (field != nullptr) {
            fifty = static_cast<unsigned>(strtoul(field + 1, nullptr, 10));
        }
        SyzygyPosition position = syzygy_position(*engine);
        position.fifty          = fifty;
        SyzygyPosition zeroed         = position;
        zeroed.fifty                  = 0;
        const int wdl = syzygy_probe_wdl(zeroed);
        static SyzygyRoot root;
        const bool ranked = syzygy_rank_root(position, true, root) && root.by_dtz;
        char wdl_text[8] = "-";
        char dtz_text[16] = "-";
        if (wdl != SYZYGY_NO_VALUE) {
            snprintf(wdl_text, sizeof wdl_text, "%d", wdl);
        }
        if (ranked) {
            snprintf(dtz_text, sizeof dtz_text, "%d", root.dtz);
        }
        printf("%s;%s;%s\n", line, wdl_text, dtz_text);
    }
    return 0;
}
