// The settings of "velkoran.ini" as an XBoard GUI shows and changes them: the option features
// that fill its engine settings dialog, "option NAME=VALUE", and the GUI's own "memory" and
// "egtpath". Parsing and printing only; the settings code makes the change.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "egtb/probe_api.h"
#include "engine/engine.h"

namespace {

enum OptionKind : int8_t { OPTION_SPIN, OPTION_CHECK, OPTION_FILE, OPTION_FOLDER };

struct GuiOption {
    int8_t key;  // a SettingKey: the option carries the settings file's name
    OptionKind kind;
    int lo;  // a spin's range
    int hi;
};

// The cache the tablebase code is given is allocated whole; a gigabyte is plenty for the
// tables Gaviota has.
constexpr int MAX_EGTB_CACHE_MB = 1024;

// The settings file's ranges: a size of 0 or less would only mean the default there, the
// resignation threshold is a number of pawns, and a strength of 0 is the full engine's.
constexpr GuiOption GUI_OPTIONS[] = {
    {     KEY_HASH_SIZE,   OPTION_SPIN, 1,      MAX_HASH_MB},
    {KEY_PAWN_HASH_SIZE,   OPTION_SPIN, 1, MAX_PAWN_HASH_MB},
    {    KEY_BOOK_CACHE,   OPTION_SPIN, 1,      MAX_BOOK_MB},
    {      KEY_USE_BOOK,  OPTION_CHECK, 0,                1},
    {     KEY_BOOK_PATH,   OPTION_FILE, 0,                0},
    { KEY_POLYGLOT_BOOK,   OPTION_FILE, 0,                0},
    { KEY_POLYGLOT_BEST,  OPTION_CHECK, 0,                1},
    {        KEY_USE_TB,  OPTION_CHECK, 0,                1},
    {       KEY_TB_PATH, OPTION_FOLDER, 0,                0},
    {    KEY_EGTB_CACHE,   OPTION_SPIN, 1, MAX_EGTB_CACHE_MB},
    {   KEY_SYZYGY_PATH, OPTION_FOLDER, 0,                0},
    {  KEY_RESIGN_VALUE,   OPTION_SPIN, 0, MAX_RESIGN_PAWNS},
    {       KEY_THREADS,   OPTION_SPIN, 1,      MAX_THREADS},
    {           KEY_ELO,   OPTION_SPIN, 0, MAX_STRENGTH_ELO},
};

// The setting as the option shows it.
long current_value(const Engine& e, int key) {
    switch (key) {
    case KEY_HASH_SIZE:
        return e.hash_table.size_mb;
    case KEY_PAWN_HASH_SIZE:
        return e.pawn_hash.size_mb;
    case KEY_BOOK_CACHE:
        return e.book_cache_mb;
    case KEY_USE_BOOK:
        return e.book_enabled != 0 ? 1 : 0;
    case KEY_POLYGLOT_BEST:
        return e.polyglot_best;
    case KEY_USE_TB:
        return e.tb_enabled != 0 ? 1 : 0;
    case KEY_EGTB_CACHE:
        return e.egtb_cache_mb;
    case KEY_RESIGN_VALUE:
        return -e.resign_value / 100;
    case KEY_THREADS:
        return e.thread_count;
    case KEY_ELO:
        return e.strength_elo;
    default:
        return 0;
    }
}

const char* skip_blanks(const char* p) {
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

// The text from p to its end without the blanks at either end, into out (LINE_SIZE bytes);
// false when it does not fit.
bool trimmed(const char* p, const char* end, char* out) {
    p = skip_blanks(p);
    while (end > p && isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    const size_t length = static_cast<size_t>(end - p);
    if (length >= static_cast<size_t>(LINE_SIZE)) {
        return false;
    }
    memcpy(out, p, length);
    out[length] = '\0';
    return true;
}

// The text after the line's first word.
const char* after_first_word(const char* line) {
    const char* p = skip_blanks(line);
    while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

bool same_name(const char* name, const char* key) {
    for (; *name != '\0' && *key != '\0'; ++name, ++key) {
        if (toupper(static_cast<unsigned char>(*name)) != *key) {
            return false;
        }
    }
    return *name == *key;
}

const GuiOption* find_option(const char* name) {
    for (const GuiOption& option : GUI_OPTIONS) {
        if (same_name(name, SETTING_KEYS[option.key])) {
            return &option;
        }
    }
    return nullptr;
}

// Whether the value suits the option; a value that does not gets one error line.
bool acceptable(const GuiOption& option, const char* value, const char* line) {
    const char* name = SETTING_KEYS[option.key];
    long number      = 0;
    switch (option.kind) {
    case OPTION_SPIN:
        if (!read_plain_number(value, option.lo, option.hi, number)) {
            printf("Error (%s needs a number from %d to %d): %s\n", name, option.lo, option.hi,
                   line);
            return false;
        }
        return true;
    case OPTION_CHECK:
        if (strcmp(value, "0") != 0 && strcmp(value, "1") != 0) {
            printf("Error (%s needs 0 or 1): %s\n", name, line);
            return false;
        }
        return true;
    case OPTION_FILE:
        // No Polyglot book is a choice; the own book always has a file.
        if (value[0] == '\0' && option.key != KEY_POLYGLOT_BOOK) {
            printf("Error (%s needs a file name): %s\n", name, line);
            return false;
        }
        return true;
    default:
        return true;  // an empty folder is the working directory, or no Syzygy tables
    }
}

}  // namespace

void Engine::print_option_features() const {
    for (const GuiOption& option : GUI_OPTIONS) {
        const char* name = SETTING_KEYS[option.key];
        const long value = current_value(*this, option.key);
        if (option.kind == OPTION_SPIN) {
            printf(" option=\"%s -spin %ld %d %d\"", name,
                   std::clamp(value, static_cast<long>(option.lo), static_cast<long>(option.hi)),
                   option.lo, option.hi);
        } else if (option.kind == OPTION_CHECK) {
            printf(" option=\"%s -check %ld\"", name, value);
        } else {
            const char* path = option.key == KEY_BOOK_PATH       ? book_path
                               : option.key == KEY_POLYGLOT_BOOK ? polyglot_path
                               : option.key == KEY_SYZYGY_PATH   ? syzygy_path
                                                                 : tb_path;
            // A double quote would end the feature's text early; such a path is shown empty.
            printf(" option=\"%s -%s %s\"", name, option.kind == OPTION_FILE ? "file" : "path",
                   strchr(path, '"') != nullptr ? "" : path);
        }
    }
}

void Engine::option_command(const char* line) {
    // "option NAME=VALUE": the name runs to the "=", the value to the end of the line, so a
    // path may hold blanks.
    const char* text   = after_first_word(line);
    const char* equals = strchr(text, '=');
    char name[LINE_SIZE];
    char value[LINE_SIZE];
    if (equals == nullptr || !trimmed(text, equals, name)) {
        printf("Error (option needs NAME=VALUE): %s\n", line);
        return;
    }
    const GuiOption* option = find_option(name);
    if (option == nullptr) {
        printf("Error (unknown option): %s\n", line);
        return;
    }
    if (!trimmed(equals + 1, equals + strlen(equals), value)) {
        printf("Error (%s is longer than %d characters): %s\n", SETTING_KEYS[option->key],
               LINE_SIZE - 1, line);
        return;
    }
    if (acceptable(*option, value, line)) {
        change_setting(option->key, value);
    }
}

// xboard's "memory" is what all of the engine's tables may take together; the pawn table keeps
// its own setting and the main table gets the rest.
void Engine::memory_command(const char* line) {
    char value[LINE_SIZE];
    long megabytes = 0;
    const char* text = after_first_word(line);
    if (!trimmed(text, text + strlen(text), value) ||
        !read_whole_number(value, 1, INT32_MAX, megabytes)) {
        printf("Error (memory needs a number of megabytes): %s\n", line);
        return;
    }
    fit_tables_in(megabytes);
}

// "egtpath gaviota PATH" switches the tablebases to that folder as TB_PATH does at start-up,
// and on or off by whether it holds tables; "egtpath syzygy PATH" sets SYZYGY_PATH. Other
// formats are not the engine's to read.
void Engine::egtpath_command(const char* line) {
    char format[LINE_SIZE];
    char path[LINE_SIZE];
    const char* text = skip_blanks(after_first_word(line));
    const char* rest = after_first_word(text);
    if (!trimmed(text, rest, format) || !trimmed(rest, rest + strlen(rest), path) ||
        path[0] == '\0') {
        printf("Error (egtpath needs a format and a folder): %s\n", line);
        return;
    }
    if (strcmp(format, "syzygy") == 0) {
        change_setting(KEY_SYZYGY_PATH, path);
        return;
    }
    if (strcmp(format, "gaviota") != 0) {
        return;
    }
    // A cache that cannot be had has said so already.
    if (change_setting(KEY_TB_PATH, path) && tb_max_men == 0 && tb_library_available()) {
        printf("No tablebases found in %s: tablebases off\n", tb_path);
    }
    tb_enabled = tb_max_men > 0 ? 1 : 0;
}
