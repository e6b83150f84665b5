// Command-line arguments. Without any the engine starts as a GUI or a person at the console
// expects; each argument here answers and exits, reading no settings and writing no log.
#include "engine/arguments.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/engine.h"

namespace {

// Differs from the 1 returned when memory runs out, so a calling script can tell a wrong command
// line from a failed run.
constexpr int EXIT_USAGE = 2;

// The default depth of 7 is plain text here, while bench_run takes it from BENCH_DEPTH; change
// both together.
constexpr const char USAGE[] =
    "Usage: velkoran [--help | --version | bench [DEPTH] | perft DEPTH [FEN]]\n"
    "\n"
    "Velkoran is a chess engine for the console and for chess GUIs that speak the XBoard\n"
    "(WinBoard) protocol or UCI.\n"
    "\n"
    "Started without arguments it plays at the console: type moves such as e2e4 or Nf3 to play\n"
    "White against it, \"help\" for the commands, \"quit\" to leave. A GUI starts it the same\n"
    "way, without arguments, and talks to it in either protocol on standard input and output.\n"
    "\n"
    "  -h, --help         print this help and exit\n"
    "  -v, --version      print the version and the licence and exit\n"
    "  bench [DEPTH]      search the benchmark positions to DEPTH (default 7), print the\n"
    "                     node total (the search's signature) and the speed, and exit\n"
    "  perft DEPTH [FEN]  print the number of legal move sequences of DEPTH half-moves from\n"
    "                     FEN (default the start position) and exit\n"
    "\n"
    "Files, in the working directory: velkoran.ini (settings, read at start-up), velkoran.log\n"
    "(created empty), book.dat (the opening book, unless velkoran.ini names another). The\n"
    "one-shot runs above read and write none of them.\n"
    "\n"
    "The manual page tells more: man velkoran\n";

// The release the start-up banner names.
constexpr const char VERSION[] =
    "Velkoran " VELKORAN_VERSION " QX, Mar28,2008\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/>.\n";

// Hands back the exit status, so a caller can report the bad word and leave in one return
// statement.
int usage_error(const char* what, const char* word) {
    fprintf(stderr, "velkoran: %s '%s'; try 'velkoran --help'\n", what, word);
    return EXIT_USAGE;
}

// A whole decimal number within lo..hi.
bool read_number(const char* word, long lo, long hi, long& out) {
    char* end  = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno      = 0;
    long value = strtol(word, &end, 10);
    // strtol stops at the first character it cannot use: "12x" leaves end at 'x' and is refused.
    // An empty word leaves end on its terminator with the value 0, hence the separate test.
    if (word[0] == '\0' || *end != '\0' || errno != 0 || value < lo || value > hi) {
        return false;
    }
    // Written only on success; after a refusal the caller's value stands.
    out = value;
    return true;
}

int bench_run(int argc, char** argv) {
    long depth = BENCH_DEPTH;
    if (argc > 3) {
        return usage_error("unexpected argument", argv[3]);
    }
    // Without a depth word read_number is not called and BENCH_DEPTH stays. The 60 in the message
    // is MAX_PLY written out, so the two must change together.
    if (argc == 3 && !read_number(argv[2], 1, MAX_PLY, depth)) {
        return usage_error("bench depth is 1 to 60, not", argv[2]);
    }
    // The nothrow form yields null instead of throwing, which the test below relies on; the
    // unique_ptr frees the engine on every return.
    std::unique_ptr<Engine> engine(new (std::nothrow) Engine);
    if (!engine) {
        fprintf(stderr, "velkoran: out of memory\n");
        return 1;
    }
    engine->start_bare();
    engine->bench(static_cast<int>(depth));
    return 0;
}

// The FEN may come as one argument or as its fields, unquoted.
int perft_run(int argc, char** argv) {
    long depth = 0;
    if (argc < 3) {
        fprintf(stderr, "velkoran: perft needs a depth; try 'velkoran --help'\n");
        return EXIT_USAGE;
    }
    if (!read_number(argv[2], 1, MAX_HISTORY - 1, depth)) {
        return usage_error("perft depth is a whole number from 1, not", argv[2]);
    }
    // Only the board: a count needs no hash tables, and prints nothing but its total.
    std::unique_ptr<Engine> engine(new (std::nothrow) Engine);
    if (!engine) {
        fprintf(stderr, "velkoran: out of memory\n");
        return 1;
    }
    init_attack_tables();
    // Sets the start position, which is what gets counted when no FEN follows.
    engine->new_game();
    if (argc > 3) {
        // setboard takes a whole command line, so the word goes in front. A quoted FEN in argv[3]
        // and the same fields spread over argv[3], argv[4] and so on build the same text.
        std::string line = "setboard";
        for (int i = 3; i < argc; ++i) {
            line += ' ';
            line += argv[i];
        }
        // The longest line let through has LINE_SIZE - 1 characters, leaving one place for the
        // terminating null.
        if (line.size() >= LINE_SIZE) {
            fprintf(stderr, "velkoran: illegal position: the FEN is too long\n");
            return EXIT_USAGE;
        }
        // A null result means the position was accepted; otherwise it is the reason to print.
        if (const char* problem = engine->setboard(line.c_str())) {
            fprintf(stderr, "velkoran: illegal position: %s\n", problem);
            return EXIT_USAGE;
        }
    }
    printf("%" PRIu64 "\n", engine->perft_walk(static_cast<int>(depth), -1));
    return 0;
}

}  // namespace

// Returns -1 when there is nothing to answer, so that the normal start can go on, and otherwise
// the exit status: 0, 1 or 2.
int run_arguments(int argc, char** argv) {
    if (argc < 2) {
        return -1;
    }
    const char* first = argv[1];
    if (strcmp(first, "bench") == 0) {
        return bench_run(argc, argv);
    }
    if (strcmp(first, "perft") == 0) {
        return perft_run(argc, argv);
    }
    const bool help    = strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0;
    const bool version = strcmp(first, "--version") == 0 || strcmp(first, "-v") == 0;
    // Tested before the argument count, so "velkoran foo bar" complains about foo, not bar.
    if (!help && !version) {
        return usage_error("unknown argument", first);
    }
    if (argc > 2) {
        return usage_error("unexpected argument", argv[2]);
    }
    // One of the two flags is set by now, so not help means version.
    fputs(help ? USAGE : VERSION, stdout);
    return 0;
}
