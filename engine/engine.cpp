// Start-up after construction, and setting up a new game.
#include "engine/engine.h"

void Engine::start_up() {
    initialise();
    new_game();
    // Either book is enough to play from; the Polyglot book is only opened, never read whole.
    const bool own_book = load_book(book_path);
    open_polyglot_book(polyglot_path);
    if (!own_book && polyglot_file == nullptr) {
        book_enabled = 0;
    }
    if (!init_tablebases()) {
        tb_enabled = 0;
    }
    init_syzygy();
    printf("\n");
}

void Engine::start_bare() {
    init_attack_tables();
    init_recognizers();
    allocate_hash();
    allocate_pawn_hash();
    new_game();
}

void Engine::new_game() {
    set_fen(START_FEN);
    reset_history();
}

// Castling moves are written differently in the two modes, so the game record cannot carry
// over: the position is read again in the new mode and becomes the first one.
void Engine::set_chess960(bool on) {
    if ((chess960 != 0) == on) {
        return;
    }
    char fen[128];
    get_fen(fen);
    chess960 = on ? 1 : 0;
    set_fen(fen);
    drop_unplayable_rights();
    reset_history();
}
