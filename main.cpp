// Program entry: the arguments' one-shot answers, or the banner, one Engine for the whole
// run, start-up, then the command loop.
#include <cstdio>
#include <new>

#include "engine/arguments.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
    // Before anything is printed: a GUI must see every line at once.
    set_up_standard_streams();

    // An argument is answered before the banner, the settings and the log.
    if (const int status = run_arguments(argc, argv); status >= 0) {
        return status;
    }

    printf("\n");
    printf("Welcome to Velkoran\n");
    printf("version 1.04a QX, Mar28,2008\n");
    printf("A chess engine for the console and XBoard GUIs\n");
    printf("\n");

    // About 330 KB: too large for small default stacks, so it lives on the heap.
    Engine* engine = new (std::nothrow) Engine;
    if (engine == nullptr) {
        printf("Couldn't allocate memory for the engine!\n");
        return 0;
    }
    engine->start_up();
    engine->command_loop();
    return 0;  // nothing is released explicitly; the process ends
}
