// Initialisation: the settings file "velkoran.ini", the start values of the search and
// protocol fields, the table allocations, the log file and the random seed.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/engine.h"

namespace {

constexpr int MAX_SETTING_WORDS = 10;

constexpr int DEFAULT_HASH_MB      = 8;
constexpr int DEFAULT_PAWN_HASH_MB = 2;
constexpr int DEFAULT_BOOK_MB      = 2;
constexpr int DEFAULT_EGTB_MB      = 2;
constexpr int DEFAULT_RESIGN       = -1500;

constexpr uint32_t BOOK_BYTES_PER_MB_HALF = 524288;
constexpr int64_t MB                      = int64_t{1} << 20;

int find_key(const char* word) {
    for (int key = 0; key < KEY_COUNT; ++key) {
        if (strcmp(word, SETTING_KEYS[key]) == 0) {
            return key;
        }
    }
    return -1;
}

// Decimal with an optional sign, stopping at the first other character ("32MB" reads 32).
// Values beyond 32 bits saturate instead of overflowing. False when there is no digit.
bool parse_integer(const char* text, int32_t& value) {
    const char* p = text;
    while (*p == '\t' || *p == '\r' || *p == '\v' || *p == '\f') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    int64_t magnitude = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (magnitude <= INT32_MAX) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    if (negative) {
        value = magnitude > -static_cast<int64_t>(INT32_MIN) ? INT32_MIN
                                                             : static_cast<int32_t>(-magnitude);
    } else {
        value = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    return true;
}

int size_setting(int32_t value, int fallback, int largest) {
    if (value <= 0) {
        return fallback;
    }
    return value > largest ? largest : value;
}

void copy_path(char* field, const char* word) {
    snprintf(field, LINE_SIZE, "%s", word);
}

}  // namespace

void Engine::initialise() {
    // 1. Settings file, which also sizes the book
    read_settings();

    // 2. Start values of the search, protocol and record fields
    depth_limit     = 60;
    move_time_ms    = 2000;
    limit_mode      = LIMIT_MOVE_TIME;
    pv_depth        = 5;
    xboard_mode     = 0;
    analyzing       = 0;
    pondering       = 0;
    ponder_guessing = 0;
    last_book_ply   = 0;
    search_id       = 0;
    ply             = 0;
    game_ply        = 0;

    // 3. Tables computed at start-up
    init_attack_tables();
    init_recognizers();

    // 4. and 5. Main and pawn hash tables, each printing its size
    allocate_hash();
    allocate_pawn_hash();

    // 6. The log stays empty; a failure to create it is not an error
    log_file = open_regular_file("velkoran.log", "w");

    // 7. Seed and discard the first number
    seed_random(static_cast<uint32_t>(time(nullptr)));
    next_random();
}

void Engine::read_settings() {
    // 1. Defaults
    hash_table.size_mb = DEFAULT_HASH_MB;
    pawn_hash.size_mb  = DEFAULT_PAWN_HASH_MB;
    book_cache_mb      = DEFAULT_BOOK_MB;
    book_enabled       = 0;
    tb_enabled         = 0;
    egtb_cache_mb      = DEFAULT_EGTB_MB;
    copy_path(tb_path, "");
    copy_path(syzygy_path, "");
    copy_path(book_path, "book.dat");
    copy_path(polyglot_path, "");
    polyglot_best = 0;
    resign_value = DEFAULT_RESIGN;
    strength_elo = 0;

    // 2. The file, from the working directory only
    FILE* file = open_regular_file("velkoran.ini", "r");
    if (file == nullptr) {
        print_message("Can't find velkoran.ini. Using defaults:\n\n");
        allocate_book();
        return;
    }

    // 3. Lines of at most 255 characters; a longer line is read as several
    char line[LINE_SIZE];
    while (fgets(line, sizeof line, file) != nullptr) {
        apply_setting_line(line);
    }
    fclose(file);

    // 4. and 5. Book tables, whether or not the file was found
    allocate_book();
}

void Engine::apply_setting_line(const char* line) {
    // 3.1. Between one and ten words
    char words[MAX_SETTING_WORDS][LINE_SIZE];
    const int count = count_words(line);
    if (count == 0 || count > MAX_SETTING_WORDS) {
        return;
    }
    // 3.2. and 3.3. The upper-cased first word must be a key
    split_words(line, count, words);
    for (char* c = words[0]; *c != '\0'; ++c) {
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    }
    const int key = find_key(words[0]);
    if (key < 0 || count < 2) {
        return;
    }
    apply_setting(key, words[1]);
}

void Engine::apply_setting(int key, const char* text) {
    // 3.4. to 3.6. Read the value, apply it and echo it
    if (key == KEY_TB_PATH) {
        copy_path(tb_path, text);
        print_message("TB_PATH        :%8s\n", tb_path);
        return;
    }
    if (key == KEY_SYZYGY_PATH) {
        copy_path(syzygy_path, text);
        return;
    }
    if (key == KEY_BOOK_PATH) {
        copy_path(book_path, text);
        print_message("BOOK_PATH      :%8s\n", book_path);
        return;
    }
    if (key == KEY_POLYGLOT_BOOK) {
        copy_path(polyglot_path, text);
        print_message("POLYGLOT_BOOK  :%8s\n", polyglot_path);
        return;
    }
    int32_t value = 0;
    if (!parse_integer(text, value)) {
        return;
    }
    switch (key) {
    case KEY_HASH_SIZE:
        hash_table.size_mb = size_setting(value, DEFAULT_HASH_MB, MAX_HASH_MB);
        break;
    case KEY_PAWN_HASH_SIZE:
        pawn_hash.size_mb = size_setting(value, DEFAULT_PAWN_HASH_MB, MAX_PAWN_HASH_MB);
        break;
    case KEY_BOOK_CACHE:
        book_cache_mb = size_setting(value, DEFAULT_BOOK_MB, MAX_BOOK_MB);
        break;
    case KEY_USE_BOOK:
        book_enabled = value != 0 ? 1 : 0;
        break;
    case KEY_POLYGLOT_BEST:
        polyglot_best = value != 0 ? 1 : 0;
        break;
    case KEY_USE_TB:
        tb_enabled = value != 0 ? 1 : 0;
        break;
    case KEY_EGTB_CACHE:
        egtb_cache_mb = value;
        print_message("EGTB_CACHE     :%5d MB\n", egtb_cache_mb);
        break;
    case KEY_RESIGN_VALUE: {
        int64_t pawns = value < 0 ? -static_cast<int64_t>(value) : value;
        if (pawns > MAX_RESIGN_PAWNS) {
            pawns = MAX_RESIGN_PAWNS;
        }
        resign_value = static_cast<int32_t>(-100 * pawns);
        print_message("RESIGN_VALUE   :   %5d\n", resign_value);
        break;
    }
    case KEY_THREADS:
        // Searching threads; like the sizes, 0 or less is the default (one).
        set_thread_count(size_setting(value, 1, MAX_THREADS));
        break;
    case KEY_ELO:
        // 0 or less, or the full engine's rating and above: full strength.
        set_strength(value);
        break;
    default:
        break;
    }
}

bool Engine::change_setting(int key, const char* text) {
    apply_setting(key, text);
    switch (key) {
    case KEY_HASH_SIZE:
        allocate_hash();
        return true;
    case KEY_PAWN_HASH_SIZE:
        allocate_pawn_hash();
        // Helpers made their pawn tables at the old size; the next search makes them anew.
        helper_pool.reset();
        return true;
    case KEY_BOOK_CACHE:
        // New tables are empty: the book file fills them, as at start-up.
        allocate_book();
        return reload_book();
    case KEY_BOOK_PATH:
        return reload_book();
    case KEY_POLYGLOT_BOOK:
        return open_polyglot_book(polyglot_path);
    case KEY_USE_BOOK:
        // Switched on, the book is the file's, as at start-up.
        return book_enabled == 0 || reload_book();
    case KEY_USE_TB:
        return tb_enabled == 0 || restart_tablebases() != 0;
    case KEY_TB_PATH:
    case KEY_EGTB_CACHE:
        return restart_tablebases() != 0;
    case KEY_SYZYGY_PATH:
        return init_syzygy() > 0 || syzygy_path[0] == '\0';
    default:
        return true;
    }
}

bool Engine::reload_book() {
    if (!load_book(book_path)) {
        // A Polyglot book alone is book enough to play from.
        if (polyglot_file == nullptr) {
            book_enabled = 0;
        }
        return false;
    }
    return true;
}

void Engine::fit_tables_in(int64_t total_mb) {
    // The largest power of two of megabytes that leaves room for the pawn table; never below
    // one megabyte, the smallest table the settings give.
    const int64_t room = total_mb * MB - static_cast<int64_t>(pawn_hash_bytes());
    int mb             = 1;
    while (mb * 2 <= MAX_HASH_MB && int64_t{mb} * 2 * MB <= room) {
        mb *= 2;
    }
    hash_table.size_mb = mb;
    allocate_hash();
}

void Engine::allocate_book() {
    // 1. Byte budget of one table (the setting is already in range when read from the file)
    const int mb          = book_cache_mb < 0 ? 0 : std::min(book_cache_mb, MAX_BOOK_MB);
    const uint32_t budget = static_cast<uint32_t>(mb / 2) * BOOK_BYTES_PER_MB_HALF;

    // 2. Smallest power of two of at least 2 entries whose bytes exceed the budget
    uint32_t entries = 1;
    if (budget >= sizeof(BookEntry)) {
        entries = 2;
        while (static_cast<uint64_t>(entries) * sizeof(BookEntry) <= budget) {
            entries *= 2;
        }
    }

    // 3. Every record starts cleared (key 0, no games, neutral learning)
    book_tables[0].reset(new (std::nothrow) BookEntry[entries]);
    book_tables[1].reset(new (std::nothrow) BookEntry[entries]);

    // 4. Without room the book goes on with one entry per table, never without tables
    if (book_tables[0] == nullptr || book_tables[1] == nullptr) {
        print_message("Couldn't allocate memory for opening book!\n");
        entries = 1;
        book_tables[0].reset();
        book_tables[1].reset();
        book_tables[0].reset(new (std::nothrow) BookEntry[entries]);
        book_tables[1].reset(new (std::nothrow) BookEntry[entries]);
    }
    book_mask = entries - 1;

    // 5. Both tables together in megabytes
    print_message("BOOK_CACHE     :%5d MB\n", static_cast<int>(entries / 32768));
}
