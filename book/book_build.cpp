// Building a new book from PGN games ("book cpgn") and from opening lines ("book cline").
// Both play the moves on the engine's own board and file each position under the side that
// moved into it; lines are read whole, whatever their length.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/distinct_keys.h"
#include "engine/engine.h"

namespace {

constexpr int RECORDED_PLIES = 10;  // half-moves of a PGN game that go into the book
constexpr int MIN_LINE_WORDS = 3;   // shorter or longer opening lines are skipped
constexpr int MAX_LINE_WORDS = 50;
constexpr size_t MAX_WORD    = LINE_SIZE - 1;
// Progress is shown for sources above 4 MB (some 2000 PGN games), checked every 256 lines.
constexpr uint64_t PROGRESS_MIN_BYTES  = 4u << 20;
constexpr int PROGRESS_CHECK_LINES     = 256;
constexpr int32_t PROGRESS_INTERVAL_MS = 1000;

// A text file read line by line, each line whole and NUL-terminated. A line ends at "\n", at
// "\r\n" or at a lone "\r" (old Mac files), which is kept as "\n" so that a line printed in a
// message ends as any other. NUL bytes inside a line become blanks, so the C string functions
// see the whole line.
class SourceFile {
public:
    explicit SourceFile(const char* path) {
        // A folder or a pipe is no book source; a pipe would block the engine in fopen.
        file = open_regular_file(path, "rb");
        if (file != nullptr) {
            size = open_file_size(file);
        }
    }
    ~SourceFile() {
        free(line);
        if (file != nullptr) {
            fclose(file);
        }
    }
    SourceFile(const SourceFile&)            = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool is_open() const { return file != nullptr; }
    uint64_t bytes() const { return size; }
    uint64_t bytes_read() const { return consumed; }

    // The next line with its line end, or nullptr at the end of the file (or when memory for
    // a line cannot be had). content is the line's length without the line end.
    char* next_line(size_t& content) {
        length = 0;
        int c  = next_byte();
        if (c == EOF) {
            return nullptr;
        }
        for (; c != EOF; c = next_byte()) {
            if (c == '\n' || c == '\r') {
                content = length;
                if (c == '\r' && peek_byte() == '\n') {
                    append('\r');
                    next_byte();
                }
                return append('\n') ? finish() : nullptr;
            }
            if (!append(c == '\0' ? ' ' : static_cast<char>(c))) {
                return nullptr;
            }
        }
        content = length;
        return finish();
    }

private:
    int peek_byte() {
        if (at == filled) {
            filled = fread(block, 1, sizeof block, file);
            at     = 0;
        }
        return at < filled ? static_cast<unsigned char>(block[at]) : EOF;
    }
    int next_byte() {
        const int c = peek_byte();
        if (c != EOF) {
            ++at;
            ++consumed;
        }
        return c;
    }
    bool append(char c) {
        if (length + 1 >= capacity) {
            const size_t wanted = capacity == 0 ? 256 : 2 * capacity;
            char* larger        = static_cast<char*>(realloc(line, wanted));
            if (larger == nullptr) {
                return false;
            }
            line     = larger;
            capacity = wanted;
        }
        line[length++] = c;
        return true;
    }
    char* finish() {
        if (!append('\0')) {
            return nullptr;
        }
        return line;
    }

    FILE* file        = nullptr;
    uint64_t size     = 0;
    uint64_t consumed = 0;
    char block[1 << 16];
    size_t at       = 0;
    size_t filled   = 0;
    char* line      = nullptr;
    size_t length   = 0;
    size_t capacity = 0;
};

// The share of a large source read so far, on standard error: standard output belongs to the
// GUI and to the build's own messages. Shown only for files large enough to take a while: a
// first line once reading is under way, then at most one a second, and the final count; at a
// terminal one line rewritten in place, otherwise a line each time.
class BuildProgress {
public:
    BuildProgress(const char* command_word, const char* counted_word, const SourceFile& file)
        : command(command_word), counted(counted_word), source(file),
          shown(file.bytes() > PROGRESS_MIN_BYTES), terminal(errors_are_terminal()) {}
    BuildProgress(const BuildProgress&)            = delete;
    BuildProgress& operator=(const BuildProgress&) = delete;

    void update(int count) {
        if (!shown || ++lines_since_check < PROGRESS_CHECK_LINES) {
            return;
        }
        lines_since_check = 0;
        const int32_t now = clock_ms();
        if (printed && now - last_ms < PROGRESS_INTERVAL_MS) {
            return;
        }
        last_ms = now;
        print(count);
    }
    // The line rewritten at a terminal is ended, so that what follows starts on its own line.
    void finish(int count) {
        if (printed) {
            print(count);
            if (terminal) {
                fputc('\n', stderr);
            }
        }
    }

private:
    void print(int count) {
        const uint64_t total = source.bytes();
        const uint64_t read  = source.bytes_read();
        const int percent    = static_cast<int>(read >= total ? 100 : read * 100 / total);
        fprintf(stderr,
                terminal ? "\r%s: %d %s read, %d%% of the file"
                         : "%s: %d %s read, %d%% of the file\n",
                command, count, counted, percent);
        printed = true;
    }

    const char* command;
    const char* counted;
    const SourceFile& source;
    bool shown;
    bool terminal;
    bool printed          = false;
    int32_t last_ms       = 0;
    int lines_since_check = 0;
};

// The positions a build could not store, each counted once per table.
struct LostPositions {
    DistinctKeys keys[2];

    void add(int table, uint64_t key) { keys[table].add(key); }
    // Said after the build, with the table size the user would change.
    void report(uint32_t book_mask) {
        const uint64_t lost = keys[0].count() + keys[1].count();
        if (lost == 0) {
            return;
        }
        const bool exact = keys[0].exact() && keys[1].exact();
        printf("%s%" PRIu64
               " positions not stored: their book slots were taken (BOOK_CACHE is %d MB)\n",
               exact ? "" : "at least ", lost, static_cast<int>((book_mask + 1ull) / 32768));
    }
};

bool is_blank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// The next blank-separated word of text[0..n) at or after at: its start and length; false
// when there is none.
bool next_word(const char* text, size_t n, size_t& at, const char*& word, size_t& length) {
    while (at < n && is_blank(text[at])) {
        ++at;
    }
    if (at >= n) {
        return false;
    }
    word = text + at;
    while (at < n && !is_blank(text[at])) {
        ++at;
    }
    length = static_cast<size_t>(text + at - word);
    return true;
}

int count_line_words(const char* text, size_t n) {
    int words        = 0;
    size_t at        = 0;
    const char* word = nullptr;
    size_t length    = 0;
    while (next_word(text, n, at, word, length)) {
        ++words;
    }
    return words;
}

bool in_use(const BookEntry& entry) {
    return entry.wins != 0 || entry.losses != 0 || entry.draws != 0;
}

bool holds_key(const BookEntry& entry, uint64_t key) {
    return entry.key_low == static_cast<uint32_t>(key) &&
           entry.key_high == static_cast<uint32_t>(key >> 32);
}

// The slot of the position just reached in the table of the side that moved into it, when it
// is free or already this position's; a slot holding another position's record is left alone,
// so no position is ever credited with another's games. nullptr otherwise.
BookEntry* own_slot(Engine& e, int mover) {
    BookEntry* table = e.book_tables[mover].get();
    if (table == nullptr) {
        return nullptr;
    }
    BookEntry& slot = table[static_cast<uint32_t>(e.hash_key) & e.book_mask];
    if (!in_use(slot)) {
        slot          = BookEntry{};
        slot.key_low  = static_cast<uint32_t>(e.hash_key);
        slot.key_high = static_cast<uint32_t>(e.hash_key >> 32);
        return &slot;
    }
    return holds_key(slot, e.hash_key) ? &slot : nullptr;
}

// Whether a SAN word gives only a piece and its destination ("Nd2", "Qxe2+"). SAN writes the
// origin only to tell apart pieces that can legally get there, so such a word never means a
// pinned piece; a word that names the origin (as "Nbd2" or "b1d2" do) means that piece alone.
bool names_piece_and_destination(const char* word) {
    char kept[4];
    size_t n = 0;
    for (const char* c = word; *c != '\0'; ++c) {
        if (strchr("x+#!?", *c) != nullptr) {
            continue;
        }
        if (n == sizeof kept - 1) {
            return false;
        }
        kept[n++] = *c;
    }
    return n == 3 && strchr("QRBN", kept[0]) != nullptr && kept[1] >= 'a' && kept[1] <= 'h' &&
           kept[2] >= '1' && kept[2] <= '8';
}

// The move a word of a book source names when it can be played: parsed, completed from its
// squares, with a promotion piece exactly when a pawn reaches the last rank, and not leaving
// the mover's king attacked. A SAN word of piece and destination whose first fitting move is
// pinned names the one legal move of that piece to that square when there is exactly one.
// built receives the move as built, for the message about a bad one. A word too long for any
// move is no move: cut to fit, it could turn into one.
bool source_move(Engine& e, const char* word, size_t length, Move& built) {
    built = Move{};
    if (length > MAX_WORD) {
        return false;
    }
    char text[LINE_SIZE];
    memcpy(text, word, length);
    text[length] = '\0';
    Move parsed;
    if (!e.parse_move(text, parsed)) {
        return false;
    }
    built               = e.move_from_squares(parsed.from, parsed.to, parsed.promotion);
    const auto playable = [&e](const Move& m) {
        if (!e.is_move_valid(m) || m.captured == KING) {
            return false;
        }
        const bool last_rank = m.piece == PAWN && (rank_of(m.to) == 0 || rank_of(m.to) == 7);
        const bool promotes  = m.promotion >= QUEEN && m.promotion <= KNIGHT;
        if (last_rank != promotes || (m.promotion != 0 && !promotes)) {
            return false;
        }
        const int mover = e.side_to_move;
        e.make_move(m);
        const bool legal = !e.king_attacked(mover);
        e.unmake_move(m);
        return legal;
    };
    if (playable(built)) {
        return true;
    }
    if (!e.is_move_valid(built) || !names_piece_and_destination(text)) {
        return false;
    }
    Move legal[MAX_MOVES];
    int count = 0;
    int fits  = 0;
    Move found;
    e.generate_legal_moves(legal, count);
    for (int i = 0; i < count; ++i) {
        const Move& m = legal[i];
        if (m.to == built.to && m.piece == built.piece && m.promotion == built.promotion &&
            m.from != built.from) {
            found = m;
            ++fits;
        }
    }
    if (fits == 1 && playable(found)) {
        built = found;
        return true;
    }
    return false;
}

// ---- PGN ----

constexpr int RESULT_NONE  = 0;
constexpr int RESULT_WHITE = 1;
constexpr int RESULT_BLACK = 2;
constexpr int RESULT_DRAW  = 3;

// State that carries from line to line.
struct PgnReader {
    int depth      = 0;  // open braces and parentheses
    int result     = RESULT_NONE;
    int game       = 0;  // "White" tags read
    int half_moves = 0;  // within the current game
};

bool is_opener(char c) {
    return c == '{' || c == '(';
}

bool is_closer(char c) {
    return c == '}' || c == ')';
}

// Length of the result written at s, or 0.
size_t result_length(const char* s) {
    for (const char* result : {"1-0", "0-1", "1/2-1/2"}) {
        const size_t length = strlen(result);
        if (strncmp(s, result, length) == 0) {
            return length;
        }
    }
    return 0;
}

// A tag line: a "White" tag starts a game from the start position, "Result" gives its result.
void read_tag(Engine& e, const char* tag, PgnReader& reader) {
    if (strncmp(tag, "White ", 6) == 0) {
        ++reader.game;
        // Without this a game with no "Result" tag would take the previous game's result.
        reader.result     = RESULT_NONE;
        reader.half_moves = 0;
        e.set_fen(START_FEN);
        e.reset_history();
    } else if (strncmp(tag, "Result", 6) == 0) {
        const char* value = tag + 6;
        reader.result     = strncmp(value, " \"1-0", 5) == 0       ? RESULT_WHITE
                            : strncmp(value, " \"0-1", 5) == 0     ? RESULT_BLACK
                            : strncmp(value, " \"1/2-1/2", 9) == 0 ? RESULT_DRAW
                                                                   : RESULT_NONE;
    }
}

// Blanks comments, variations, move numbers, results and their punctuation in s[0..n), so that
// only moves are left as words. False for a tag line, which holds no moves.
bool clean_pgn_line(Engine& e, char* s, size_t n, PgnReader& reader) {
    size_t i = 0;
    // 1. A comment or variation left open on an earlier line; openers inside are not counted
    while (reader.depth > 0 && i < n) {
        if (is_closer(s[i])) {
            --reader.depth;
        }
        s[i++] = ' ';
    }
    while (i < n) {
        const char c = s[i];
        // 2. A comment or variation, nested ones inside it. A closer right after it is
        //    blanked too, and the depth stays at 0; the character after that is a move's.
        if (is_opener(c)) {
            s[i++] = ' ';
            ++reader.depth;
            while (i < n && reader.depth > 0) {
                reader.depth += is_opener(s[i]) ? 1 : is_closer(s[i]) ? -1 : 0;
                s[i++] = ' ';
            }
            if (reader.depth == 0 && i < n && is_closer(s[i])) {
                s[i++] = ' ';
            }
            continue;
        }
        // 3. A tag ends the work on the line
        if (c == '[') {
            read_tag(e, s + i + 1, reader);
            return false;
        }
        // 4. - 6. Move numbers with their dots, results, and the punctuation left over
        const char next = i + 1 < n ? s[i + 1] : '\0';
        if (isdigit(static_cast<unsigned char>(c)) &&
            (next == '.' || isdigit(static_cast<unsigned char>(next)))) {
            s[i++] = ' ';
            continue;
        }
        if (const size_t length = result_length(s + i)) {
            memset(s + i, ' ', length);
            i += length;
            continue;
        }
        if (c == '.' || c == '/' || (c == '-' && (next == '0' || next == '1'))) {
            s[i] = ' ';
        }
        ++i;
    }
    return true;
}

// Files the position just reached under the side that moved, counting the game's result from
// that side's view. Without a known result there is nothing to count.
void record_game_position(Engine& e, int mover, int result, LostPositions& lost) {
    if (result == RESULT_NONE) {
        return;
    }
    BookEntry* slot = own_slot(e, mover);
    if (slot == nullptr) {
        if (e.book_tables[mover] != nullptr) {
            lost.add(mover, e.hash_key);
        }
        return;
    }
    const bool drawn = result == RESULT_DRAW;
    const bool won   = !drawn && (result == RESULT_WHITE) == (mover == WHITE);
    add_games(*slot, won ? 1 : 0, !drawn && !won ? 1 : 0, drawn ? 1 : 0);
}

// Plays the words of a cleaned line; the first bad one is reported with the line, and the rest
// of the line is given up.
void play_pgn_words(Engine& e, const char* line, size_t n, PgnReader& reader, LostPositions& lost) {
    size_t at        = 0;
    const char* word = nullptr;
    size_t length    = 0;
    while (next_word(line, n, at, word, length)) {
        Move move;
        if (!source_move(e, word, length, move)) {
            printf("\nGAME %d:Line %s move=%.*s\n", reader.game, line, static_cast<int>(length),
                   word);
            return;
        }
        // A game without tags can run on for ever; only its position matters from here on.
        if (e.game_record_full()) {
            e.reset_history();
        }
        const int mover = e.side_to_move;
        e.play_move(move);
        if (reader.half_moves < RECORDED_PLIES) {
            record_game_position(e, mover, reader.result, lost);
        }
        ++reader.half_moves;
    }
}

}  // namespace

void Engine::build_from_pgn(const char* path) {
    // 1.
    SourceFile source(path);
    if (!source.is_open()) {
        printf("Can't find book source\n");
        return;
    }

    // 2.
    clear_book();
    new_game();
    PgnReader reader;
    LostPositions lost;
    BuildProgress progress("book cpgn", "games", source);

    // 3. - 5. Each line cleaned, then its words played
    size_t content = 0;
    while (char* line = source.next_line(content)) {
        if (clean_pgn_line(*this, line, content, reader)) {
            play_pgn_words(*this, line, content, reader, lost);
        }
        progress.update(reader.game);
    }
    progress.finish(reader.game);

    // 6. and the positions that found no room
    new_game();
    printf("%d games added to book\n", reader.game);
    lost.report(book_mask);
}

void Engine::build_from_lines(const char* path) {
    // 1.
    SourceFile source(path);
    if (!source.is_open()) {
        printf("Can't find book source\n");
        return;
    }

    // 2.
    clear_book();
    LostPositions lost;
    BuildProgress progress("book cline", "lines", source);
    int lines = 0;

    // 3. Every line of play from the start position; each position counts as a drawn game
    size_t content = 0;
    while (const char* line = source.next_line(content)) {
        progress.update(++lines);
        const int words = count_line_words(line, content);
        if (words < MIN_LINE_WORDS || words > MAX_LINE_WORDS) {
            continue;
        }
        new_game();
        size_t at        = 0;
        const char* word = nullptr;
        size_t length    = 0;
        while (next_word(line, content, at, word, length)) {
            Move move;
            if (!source_move(*this, word, length, move)) {
                char coordinates[8];
                move_to_text(move, coordinates);
                printf("%s", coordinates);
                display_board(stdout);
                printf("\nwrong book line:%s\n", line);
                break;
            }
            const int mover = side_to_move;
            play_move(move);
            if (BookEntry* slot = own_slot(*this, mover)) {
                add_games(*slot, 0, 0, 1);
            } else if (book_tables[mover] != nullptr) {
                lost.add(mover, hash_key);
            }
        }
    }
    progress.finish(lines);

    // 4. and the positions that found no room
    new_game();
    lost.report(book_mask);
}
