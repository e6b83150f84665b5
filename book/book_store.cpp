// The book tables and the book file: clearing, loading, saving and merging. The file holds
// two little-endian 32-bit counts and then that many 16-byte records per table.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/engine.h"

namespace {

constexpr int RECORD_BYTES  = 16;
constexpr int HEADER_BYTES  = 8;
constexpr int CHUNK_RECORDS = 512;  // records moved per read or write call

uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

BookEntry decode_record(const uint8_t* p) {
    BookEntry entry;
    entry.key_low  = get_u32(p);
    entry.key_high = get_u32(p + 4);
    entry.wins     = get_u16(p + 8);
    entry.losses   = get_u16(p + 10);
    entry.draws    = get_u16(p + 12);
    entry.learn    = get_u16(p + 14);
    return entry;
}

void encode_record(uint8_t* p, const BookEntry& entry) {
    put_u32(p, entry.key_low);
    put_u32(p + 4, entry.key_high);
    put_u16(p + 8, entry.wins);
    put_u16(p + 10, entry.losses);
    put_u16(p + 12, entry.draws);
    put_u16(p + 14, entry.learn);
}

bool in_use(const BookEntry& entry) {
    return entry.wins != 0 || entry.losses != 0 || entry.draws != 0;
}

enum class BookFile : int8_t { OPENED, MISSING, DAMAGED, POLYGLOT };

// An open book file whose two counts have been read and found to fit its size.
struct BookReader {
    FILE* file         = nullptr;
    uint32_t counts[2] = {};

    BookReader()                             = default;
    BookReader(const BookReader&)            = delete;
    BookReader& operator=(const BookReader&) = delete;
    ~BookReader() {
        if (file != nullptr) {
            fclose(file);
        }
    }
};

// Everything that can be known before the book changes is checked here, so a refused file
// leaves the tables exactly as they were.
BookFile open_book_file(const char* path, BookReader& reader) {
    reader.file = open_regular_file(path, "rb");
    if (reader.file == nullptr) {
        return BookFile::MISSING;
    }
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    uint8_t header[HEADER_BYTES];
    if (error || fread(header, 1, HEADER_BYTES, reader.file) != HEADER_BYTES) {
        return BookFile::DAMAGED;
    }
    // This engine's files are 8 bytes more than a whole number of records; a whole number of
    // 16-byte entries is how a Polyglot book looks, whose first bytes could pass for counts.
    if (size % RECORD_BYTES == 0) {
        return BookFile::POLYGLOT;
    }
    reader.counts[0] = get_u32(header);
    reader.counts[1] = get_u32(header + 4);
    const uint64_t needed =
        HEADER_BYTES + RECORD_BYTES * (static_cast<uint64_t>(reader.counts[0]) + reader.counts[1]);
    return needed > size ? BookFile::DAMAGED : BookFile::OPENED;
}

bool opened(BookFile state, const char* path) {
    if (state == BookFile::MISSING) {
        print_message("Can't find %s\n", path);
    } else if (state == BookFile::DAMAGED) {
        print_message("Book file %s is damaged or truncated\n", path);
    } else if (state == BookFile::POLYGLOT) {
        print_message("Book file %s is no book of this engine but has the size of a Polyglot "
                      "book: name it with POLYGLOT_BOOK\n",
                      path);
    }
    return state == BookFile::OPENED;
}

// Files count records of the reader into table by slot: a whole record replaces the slot,
// or, when adding, its counts are added and its learning multiplied in.
bool file_records(BookReader& reader, uint32_t count, BookEntry* table, uint32_t mask,
                  bool adding) {
    uint8_t chunk[CHUNK_RECORDS * RECORD_BYTES];
    while (count > 0) {
        const uint32_t records = count < CHUNK_RECORDS ? count : CHUNK_RECORDS;
        if (fread(chunk, RECORD_BYTES, records, reader.file) != records) {
            return false;
        }
        for (uint32_t i = 0; i < records; ++i) {
            const BookEntry record = decode_record(chunk + i * RECORD_BYTES);
            BookEntry& slot        = table[record.key_low & mask];
            if (!adding) {
                slot = record;
                continue;
            }
            slot.key_low  = record.key_low;
            slot.key_high = record.key_high;
            add_games(slot, record.wins, record.losses, record.draws);
            slot.learn = static_cast<uint16_t>(static_cast<uint32_t>(slot.learn) * record.learn);
        }
        count -= records;
    }
    return true;
}

bool write_all(FILE* file, const uint8_t* bytes, size_t length) {
    return fwrite(bytes, 1, length, file) == length;
}

// Writes the records in use of one table in slot order.
bool write_table(FILE* file, const BookEntry* table, uint32_t entries) {
    uint8_t chunk[CHUNK_RECORDS * RECORD_BYTES];
    size_t used = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        if (!in_use(table[i])) {
            continue;
        }
        encode_record(chunk + used, table[i]);
        used += RECORD_BYTES;
        if (used == sizeof chunk) {
            if (!write_all(file, chunk, used)) {
                return false;
            }
            used = 0;
        }
    }
    return write_all(file, chunk, used);
}

uint32_t count_in_use(const BookEntry* table, uint32_t entries) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        count += in_use(table[i]) ? 1 : 0;
    }
    return count;
}

}  // namespace

void Engine::clear_book() {
    for (auto& table : book_tables) {
        if (table == nullptr) {
            continue;
        }
        for (uint32_t i = 0; i <= book_mask; ++i) {
            table[i] = BookEntry{};
        }
    }
}

void Engine::clear_learning() {
    for (auto& table : book_tables) {
        if (table == nullptr) {
            continue;
        }
        for (uint32_t i = 0; i <= book_mask; ++i) {
            table[i].learn = LEARN_NEUTRAL;
        }
    }
}

bool Engine::load_book(const char* path) {
    // 1. Open, and check the counts against the file before anything changes
    BookReader reader;
    if (!opened(open_book_file(path, reader), path)) {
        return false;
    }
    if (book_tables[0] == nullptr || book_tables[1] == nullptr) {
        return false;
    }

    // 2. to 5. Every record, whole, into its slot; a later one in the same slot wins
    clear_book();
    for (int side = 0; side < 2; ++side) {
        if (!file_records(reader, reader.counts[side], book_tables[side].get(), book_mask, false)) {
            // Only a file that shrinks while it is read gets here.
            print_message("Book file %s is damaged or truncated\n", path);
            return false;
        }
    }
    return true;
}

bool Engine::holds_unreadable_book(const char* path) {
    BookReader reader;
    const BookFile state = open_book_file(path, reader);
    return state == BookFile::DAMAGED || state == BookFile::POLYGLOT;
}

void Engine::save_book(const char* path) {
    // 1. A new file beside the target, so a failed write never costs the old book
    ReplacementFile replacement;
    if (book_tables[0] == nullptr || book_tables[1] == nullptr ||
        !begin_replacement(path, replacement)) {
        print_message("Can't open book\n");
        return;
    }

    // 2. and 3. Counts, then the records in use of each table in slot order
    const uint32_t entries = book_mask + 1;
    uint8_t header[HEADER_BYTES];
    put_u32(header, count_in_use(book_tables[0].get(), entries));
    put_u32(header + 4, count_in_use(book_tables[1].get(), entries));
    const bool written = write_all(replacement.file, header, HEADER_BYTES) &&
                         write_table(replacement.file, book_tables[0].get(), entries) &&
                         write_table(replacement.file, book_tables[1].get(), entries);

    // 4. Only a completely written and closed file replaces the target
    if (!finish_replacement(replacement, written)) {
        print_message("Can't open book\n");
    }
}

void Engine::merge_books(const char* path1, const char* path2) {
    // 1. Both files must open and fit their counts before the book changes
    BookReader first;
    BookReader second;
    if (!opened(open_book_file(path1, first), path1) ||
        !opened(open_book_file(path2, second), path2)) {
        return;
    }
    if (book_tables[0] == nullptr || book_tables[1] == nullptr) {
        return;
    }

    // 2. and 3. The first file as a load reads it
    clear_book();
    for (int side = 0; side < 2; ++side) {
        if (!file_records(first, first.counts[side], book_tables[side].get(), book_mask, false)) {
            print_message("Book file %s is damaged or truncated\n", path1);
            return;
        }
    }

    // 4. The second file added in
    for (int side = 0; side < 2; ++side) {
        if (!file_records(second, second.counts[side], book_tables[side].get(), book_mask, true)) {
            print_message("Book file %s is damaged or truncated\n", path2);
            return;
        }
    }
}
