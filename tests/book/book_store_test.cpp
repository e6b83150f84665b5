// The book tables and the book file: save, load, merge, and what happens to bad files.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

// An engine whose book tables hold `entries` cleared slots each, as the start-up sizing
// would leave them.
std::unique_ptr<Engine> book_engine(uint32_t entries) {
    auto engine = std::make_unique<Engine>();
    for (auto& table : engine->book_tables) {
        table.reset(new BookEntry[entries]);
    }
    // The mask works as a modulus only when `entries` is a power of two: 64 gives 0x3f, and 1
    // gives 0, so every key falls in slot 0.
    engine->book_mask = entries - 1;
    return engine;
}

// Splits the key into its two stored halves: 0x0123456789abcdef becomes key_low 0x89abcdef and
// key_high 0x01234567. Only the low half decides the slot, as `put` shows.
BookEntry record(uint64_t key, uint16_t wins, uint16_t losses, uint16_t draws, uint16_t learn) {
    BookEntry entry;
    entry.key_low  = static_cast<uint32_t>(key);
    entry.key_high = static_cast<uint32_t>(key >> 32);
    entry.wins     = wins;
    entry.losses   = losses;
    entry.draws    = draws;
    entry.learn    = learn;
    return entry;
}

// Writes straight into the slot the low key bits select, replacing whatever is there. Two test
// records whose keys agree under the mask would silently become one, so each test picks its keys
// with the table size in mind.
void put(Engine& engine, int side, const BookEntry& entry) {
    engine.book_tables[side][entry.key_low & engine.book_mask] = entry;
}

// Compares raw bytes, so key, counts and learning must all agree. This is reliable only while
// BookEntry has no padding, whose bytes would be indeterminate.
bool same(const BookEntry& a, const BookEntry& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Every slot of both tables, for comparing a whole book before and after an operation.
std::vector<BookEntry> snapshot(const Engine& engine) {
    std::vector<BookEntry> slots;
    for (const auto& table : engine.book_tables) {
        // The mask is one less than the slot count, hence the + 1. Table 0 comes first, then table
        // 1, so two snapshots line up only for engines of equal table size.
        slots.insert(slots.end(), table.get(), table.get() + engine.book_mask + 1);
    }
    return slots;
}

// The sizes are compared first because memcmp would otherwise read past the end of the shorter
// vector.
bool same_book(const std::vector<BookEntry>& a, const std::vector<BookEntry>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

// Builds the bytes by shifting, lowest first, so the result does not depend on the byte order of
// the machine: 0x01020304 gives 04 03 02 01.
std::string u32(uint32_t v) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(v >> (8 * i));
    }
    return bytes;
}

// The counts are not checked against `records`, which lets the tests below write headers that
// promise more than the file holds.
std::string book_file(uint32_t n0, uint32_t n1, const std::string& records) {
    return u32(n0) + u32(n1) + records;
}

// A book with some records in both tables, to see whether an operation left it alone.
std::unique_ptr<Engine> filled_engine() {
    auto engine = book_engine(64);
    // Under the mask 63 this key lands in slot 0x2f and the next one, 0x42, in slot 2 of the other
    // table. Both learning values differ from 100, so that a reset by clear_learning is visible.
    put(*engine, 0, record(0x0123456789abcdefULL, 3, 2, 1, 90));
    put(*engine, 1, record(0x42ULL, 0, 0, 5, 250));
    return engine;
}

TEST(BookStoreTest, EmptyBookSavesTwoZeroCounts) {
    test::ScratchDir dir;
    auto engine = book_engine(64);
    // A key without games is not a record in use.
    engine->book_tables[0][3].key_low = 3;
    engine->save_book("empty.dat");
    // Eight bytes are the two counts and nothing else: the slot with only a key was neither
    // counted nor written.
    EXPECT_EQ(dir.read_file("empty.dat"), std::string(8, '\0'));
    EXPECT_EQ(dir.listing(), "empty.dat");
}

TEST(BookStoreTest, WritesRecordsLittleEndianInSlotOrder) {
    test::ScratchDir dir;
    auto engine = book_engine(16);
    // The low half 0x04030209 under the mask 15 gives slot 9. Nearly every byte of the record is
    // different, so a swapped byte or field shows up in the comparison.
    put(*engine, 0, record(0x0807060504030209ULL, 0x0b0a, 0x0d0c, 0x0f0e, 0x1110));
    put(*engine, 0, record(0x21ULL, 1, 0, 0, 100));  // slot 1, before slot 9
    put(*engine, 1, record(0x05ULL, 0, 0, 1, 7));
    engine->save_book("layout.dat");
    // Each literal is given its length of 16 because it contains zero bytes, at which a plain
    // conversion from a literal would stop. Every record is the key's low half, its high half,
    // wins, losses, draws and learning.
    const std::string expected =
        book_file(2, 1,
                  std::string("\x21\0\0\0\0\0\0\0\x01\0\0\0\0\0\x64\0", 16) +
                      std::string("\x09\x02\x03\x04\x05\x06\x07\x08\x0a\x0b\x0c\x0d\x0e\x0f"
                                  "\x10\x11",
                                  16) +
                      std::string("\x05\0\0\0\0\0\0\0\0\0\0\0\x01\0\x07\0", 16));
    EXPECT_EQ(dir.read_file("layout.dat"), expected);
}

TEST(BookStoreTest, SaveThenLoadGivesBackEveryRecord) {
    test::ScratchDir dir;
    auto engine = book_engine(1024);
    std::mt19937_64 random(5);
    for (int i = 0; i < 300; ++i) {
        const int side = static_cast<int>(random() % 2);
        // Draws are at least 1, so each record has a game and is saved; a record without one would
        // be in the snapshot but not in the file. Records that meet in a slot overwrite each
        // other, which is harmless because the comparison uses what the tables finally hold.
        put(*engine, side,
            record(random(), static_cast<uint16_t>(random() % 3),
                   static_cast<uint16_t>(random() % 65536), static_cast<uint16_t>(1 + random() % 9),
                   static_cast<uint16_t>(random() % 65536)));
    }
    engine->save_book("round.dat");

    auto loaded = book_engine(1024);
    put(*loaded, 0, record(0x99, 1, 1, 1, 1));  // replaced: a load starts from a cleared book
    test::StdoutCapture capture;
    EXPECT_TRUE(loaded->load_book("round.dat"));
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(same_book(snapshot(*engine), snapshot(*loaded)));
}

TEST(BookStoreTest, LoadingIntoSmallerTablesKeepsTheLastRecordOfASlot) {
    test::ScratchDir dir;
    auto large = book_engine(64);
    put(*large, 1, record(5, 1, 0, 0, 100));
    put(*large, 1, record(5 + 16, 0, 1, 0, 120));  // same slot once the mask is 15
    put(*large, 1, record(6, 0, 0, 1, 130));
    // The file follows slot order in the large tables, 5, 6 and then 21, so the record with key 21
    // is read after the one with key 5.
    large->save_book("large.dat");

    auto small = book_engine(16);
    ASSERT_TRUE(small->load_book("large.dat"));
    // Key 21 under the mask 15 is slot 5 again. The later record replaces the earlier one whole:
    // no counts are added, unlike in a merge.
    EXPECT_TRUE(same(small->book_tables[1][5], record(5 + 16, 0, 1, 0, 120)));
    EXPECT_TRUE(same(small->book_tables[1][6], record(6, 0, 0, 1, 130)));
    EXPECT_TRUE(same(small->book_tables[0][5], BookEntry{}));
}

TEST(BookStoreTest, MergingAFileWithItselfAddsCountsAndMultipliesLearning) {
    test::ScratchDir dir;
    auto engine = book_engine(64);
    put(*engine, 0, record(0x1111000000000003ULL, 2, 1, 0, 100));
    // Doubling gives 80000, 131070 and 2. All three are halved together, even the draws that would
    // have fitted, because halving only the large ones would change the record's score.
    put(*engine, 0, record(7, 40000, 65535, 1, 700));
    put(*engine, 1, record(3, 0, 0, 2, 0));
    engine->save_book("a.dat");
    // Emptied so that the expected records can only have come from the files.
    engine->clear_book();

    test::StdoutCapture capture;
    engine->merge_books("a.dat", "a.dat");
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(same(engine->book_tables[0][3], record(0x1111000000000003ULL, 4, 2, 0, 10000)));
    // Doubled counts past 65535 are halved back, so the record keeps its proportions;
    // learning keeps the low 16 bits of 700 x 700.
    EXPECT_TRUE(same(engine->book_tables[0][7], record(7, 40000, 65535, 1, 31248)));
    EXPECT_TRUE(same(engine->book_tables[1][3], record(3, 0, 0, 4, 0)));
}

TEST(BookStoreTest, MergeFilesTheSecondBookOverTheFirst) {
    test::ScratchDir dir;
    auto engine = book_engine(16);
    put(*engine, 0, record(2, 2, 1, 0, 100));
    engine->save_book("first.dat");
    engine->clear_book();
    put(*engine, 0, record(2 + 16, 1, 0, 0, 50));  // another key in the same slot
    put(*engine, 1, record(4, 0, 1, 0, 90));       // a slot the first file left cleared
    engine->save_book("second.dat");

    // The engine still holds the second book here, yet its contents do not count: the wins below
    // are 2 + 1 = 3, where adding the book in memory as well would give 4.
    engine->merge_books("first.dat", "second.dat");
    // Counts are added by slot even though the keys differ, and the key of the second file stays.
    // Learning is 100 x 50 = 5000.
    EXPECT_TRUE(same(engine->book_tables[0][2], record(2 + 16, 3, 1, 0, 5000)));
    // The learning is 90 x 100: a slot cleared in the first file enters the product as 100, not as
    // 0.
    EXPECT_TRUE(same(engine->book_tables[1][4], record(4, 0, 1, 0, 9000)));
}

TEST(BookStoreTest, ClearLearningKeepsKeysAndCounts) {
    auto engine = filled_engine();
    engine->clear_learning();
    EXPECT_TRUE(same(engine->book_tables[0][0x2f], record(0x0123456789abcdefULL, 3, 2, 1, 100)));
    EXPECT_TRUE(same(engine->book_tables[1][2], record(0x42, 0, 0, 5, 100)));
    engine->clear_book();
    // A cleared book must match freshly made tables byte for byte, keys and learning included.
    EXPECT_TRUE(same_book(snapshot(*engine), snapshot(*book_engine(64))));
}

TEST(BookStoreTest, MissingFilesLeaveTheBookAlone) {
    test::ScratchDir dir;
    // A valid book of one record, so a merge with it can fail only because of the other path. When
    // it comes first it is readable, and still nothing of it may reach the tables.
    dir.write_file("good.dat",
                   book_file(1, 0, std::string(8, '\1') + std::string("\1\0\0\0\0\0d\0", 8)));
    auto engine       = filled_engine();
    const auto before = snapshot(*engine);
    // A null `path2` selects a load, anything else a merge. With both files missing only the first
    // is reported, so the message is a single line.
    struct Missing {
        const char* operation;
        const char* path1;
        const char* path2;
        const char* message;
    };
    // clang-format off
    const Missing cases[] = {
        {"load", "none.dat", nullptr, "Can't find none.dat\n"},
        {"merge, first missing", "none.dat", "good.dat", "Can't find none.dat\n"},
        {"merge, second missing", "good.dat", "gone.dat", "Can't find gone.dat\n"},
        {"merge, both missing", "none.dat", "gone.dat", "Can't find none.dat\n"},
        {"load from a missing folder", "no/such/dir/book.dat", nullptr,
         "Can't find no/such/dir/book.dat\n"},
    };
    // clang-format on
    for (const Missing& c : cases) {
        SCOPED_TRACE(c.operation);
        test::StdoutCapture capture;
        if (c.path2 == nullptr) {
            EXPECT_FALSE(engine->load_book(c.path1));
        } else {
            engine->merge_books(c.path1, c.path2);
        }
        EXPECT_EQ(capture.text(), c.message);
        EXPECT_TRUE(same_book(snapshot(*engine), before));
    }
}

TEST(BookStoreTest, RefusesFilesThatDoNotHoldTheirCounts) {
    // The last eight bytes are one win, no losses, no draws and learning 100, the code of 'd'.
    const std::string one_record = std::string(8, '\3') + std::string("\1\0\0\0\0\0d\0", 8);
    // The wrapping cases catch size checks done in 32 bits. 0x80000000 twice sums to 2^32,
    // 0x10000000 records of 16 bytes make 2^32 bytes, and so do two tables of 0x08000000. Each
    // would wrap to 0 and seem to need only the 8-byte header, which this 24-byte file has.
    struct Damaged {
        const char* name;
        std::string contents;
    };
    // clang-format off
    const Damaged cases[] = {
        {"empty file", ""},
        {"half a header", std::string("\1\0\0\0\0", 5)},
        {"one record short", book_file(2, 0, one_record)},
        {"second table short", book_file(1, 1, one_record)},
        {"record cut off", book_file(1, 0, one_record.substr(0, 15))},
        {"absurd count", book_file(0xffffffffu, 0, one_record)},
        {"counts whose sum wraps 32 bits", book_file(0x80000000u, 0x80000000u, one_record)},
        {"count whose bytes wrap 32 bits", book_file(0x10000000u, 0, one_record)},
        {"counts whose bytes wrap together", book_file(0x08000000u, 0x08000000u, one_record)},
    };
    // clang-format on
    test::ScratchDir dir;
    dir.write_file("good.dat", book_file(1, 0, one_record));
    auto engine       = filled_engine();
    const auto before = snapshot(*engine);
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write_file("bad.dat", c.contents);
        {
            // The inner block ends this capture before the merges below start captures of their
            // own.
            test::StdoutCapture capture;
            EXPECT_FALSE(engine->load_book("bad.dat"));
            EXPECT_EQ(capture.text(), "Book file bad.dat is damaged or truncated\n");
        }
        EXPECT_TRUE(same_book(snapshot(*engine), before));
        // Both orders matter: with the bad file second, a merge that applied the first file before
        // checking the second would already have changed the book.
        for (const bool bad_first : {true, false}) {
            const char* first  = bad_first ? "bad.dat" : "good.dat";
            const char* second = bad_first ? "good.dat" : "bad.dat";
            test::StdoutCapture capture;
            engine->merge_books(first, second);
            EXPECT_EQ(capture.text(), "Book file bad.dat is damaged or truncated\n");
            EXPECT_TRUE(same_book(snapshot(*engine), before));
        }
    }
}

// A folder, or a FIFO that would block the open for ever, is no book: it is refused as a
// missing file is, by load and by either side of a merge.
TEST(BookStoreTest, RefusesWhatIsNotARegularFile) {
    test::ScratchDir dir;
    ASSERT_EQ(mkdir("folder.dat", 0755), 0);
    ASSERT_EQ(mkfifo("pipe.dat", 0644), 0);
    auto engine       = filled_engine();
    const auto before = snapshot(*engine);
    engine->save_book("good.dat");
    for (const char* path : {"folder.dat", "pipe.dat"}) {
        SCOPED_TRACE(path);
        const std::string missing = std::string("Can't find ") + path + "\n";
        // One capture spans all three calls, so the text must hold exactly three messages, one for
        // each refusal.
        test::StdoutCapture capture;
        EXPECT_FALSE(engine->load_book(path));
        engine->merge_books(path, "good.dat");
        engine->merge_books("good.dat", path);
        EXPECT_EQ(capture.text(), missing + missing + missing);
        EXPECT_TRUE(same_book(snapshot(*engine), before));
    }
}

TEST(BookStoreTest, AcceptsBytesAfterTheLastRecord) {
    test::ScratchDir dir;
    // The fields are 0 wins, 1 loss, 0 draws and learning 0x012c, which is 300. The key's low bits
    // under the mask 3 give slot 2.
    const std::string counts_and_learn("\0\0\1\0\0\0\x2c\x01", 8);
    dir.write_file("long.dat", book_file(0, 1, std::string(8, '\2') + counts_and_learn + "tail"));
    auto engine = book_engine(4);
    EXPECT_TRUE(engine->load_book("long.dat"));
    EXPECT_TRUE(same(engine->book_tables[1][2], record(0x0202020202020202ULL, 0, 1, 0, 300)));
}

TEST(BookStoreTest, FailedSaveKeepsTheOldFile) {
    test::ScratchDir dir;
    auto engine = filled_engine();
    engine->save_book("book.dat");
    const std::string saved = dir.read_file("book.dat");
    // Two counts of 4 bytes and two records of 16 make 40 bytes. The size is checked here so that
    // the later comparisons start from a file known to be complete.
    ASSERT_EQ(saved.size(), 8u + 2 * 16);

    // A target that cannot be replaced by a file: the write succeeds, the rename fails.
    ASSERT_EQ(mkdir("taken", 0755), 0);
    dir.write_file("taken/inside", "x");
    for (const char* path : {"taken", "no/such/dir/book.dat", ""}) {
        SCOPED_TRACE(path);
        test::StdoutCapture capture;
        engine->save_book(path);
        EXPECT_EQ(capture.text(), "Can't open book\n");
    }
    EXPECT_EQ(dir.read_file("taken/inside"), "x");
    // No temporary file may remain after any of the failures, including the one where it had been
    // written in full.
    EXPECT_EQ(dir.listing(), "book.dat taken");

    // Saving over the old file replaces it completely.
    engine->clear_book();
    engine->save_book("book.dat");
    // The new contents are shorter than the old 40 bytes, so writing over the old file without
    // cutting it would leave a tail behind.
    EXPECT_EQ(dir.read_file("book.dat"), std::string(8, '\0'));
    EXPECT_EQ(dir.listing(), "book.dat taken");
}

// The new file is written beside the file the path finally names, under a name of its own: a
// leftover of a fixed temporary name cannot block it, a symlinked book stays a link to the
// rewritten file, and the book keeps its permissions.
TEST(BookStoreTest, SaveReplacesTheFileThePathNames) {
    test::ScratchDir dir;
    ASSERT_EQ(mkdir("store", 0755), 0);
    // This folder and the next occupy the path plus ".tmp", beside the real file and beside the
    // link, so a save that opened either fixed name would fail.
    ASSERT_EQ(mkdir("store/real.dat.tmp", 0755), 0);
    ASSERT_EQ(mkdir("book.dat.tmp", 0755), 0);
    dir.write_file("store/real.dat", "old");
    ASSERT_EQ(chmod("store/real.dat", 0640), 0);
    ASSERT_EQ(symlink("real.dat", "store/link.dat"), 0);  // relative to its own folder
    // The chain is book.dat to store/link.dat to store/real.dat. Resolving the second link from
    // the current folder instead would put a real.dat there, which the listing below would show.
    ASSERT_EQ(symlink("store/link.dat", "book.dat"), 0);
    auto engine = filled_engine();
    test::StdoutCapture capture;
    engine->save_book("book.dat");
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(dir.read_file("store/real.dat").size(), 8u + 2 * 16);
    struct stat info;
    // lstat describes the link itself, where stat would follow it and hide that the link had been
    // replaced by a plain file.
    ASSERT_EQ(lstat("book.dat", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat("store/real.dat", &info), 0);
    // The mask drops the file type bits and leaves the permissions to compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.listing(), "book.dat book.dat.tmp store");
    EXPECT_EQ(dir.listing("store"), "link.dat real.dat real.dat.tmp");
    EXPECT_TRUE(engine->load_book("book.dat"));
}

// With the mask 0 every key shares slot 0, so both tables hold one record whatever its key.
TEST(BookStoreTest, OneEntryTablesStillWork) {
    test::ScratchDir dir;
    auto engine = book_engine(1);
    put(*engine, 0, record(8, 1, 0, 0, 100));
    put(*engine, 1, record(9, 0, 1, 0, 100));
    engine->save_book("one.dat");
    engine->merge_books("one.dat", "one.dat");
    EXPECT_TRUE(same(engine->book_tables[0][0], record(8, 2, 0, 0, 10000)));
    // The load replaces the merged book: losses are back to 1 and learning to 100, where the merge
    // had made them 2 and 10000.
    EXPECT_TRUE(engine->load_book("one.dat"));
    EXPECT_TRUE(same(engine->book_tables[1][0], record(9, 0, 1, 0, 100)));
}

TEST(BookStoreFuzzTest, RandomFilesLoadOnlyWhenTheyHoldTheirCounts) {
    test::ScratchDir dir;
    std::mt19937 random(2024);
    auto engine = filled_engine();
    for (int i = 0; i < 400; ++i) {
        // Counts near what the file holds, or anything at all.
        const uint32_t records = random() % 40;
        uint32_t counts[2]     = {records / 2, records - records / 2};
        // Half the rounds keep the true counts. Case 0 promises one to three records too many, and
        // case 1 takes any 32-bit values, whose sum may not fit in 32 bits.
        switch (random() % 4) {
        case 0:
            counts[random() % 2] += 1 + random() % 3;
            break;
        case 1:
            counts[0] = static_cast<uint32_t>(random());
            counts[1] = static_cast<uint32_t>(random());
            break;
        default:
            break;
        }
        std::string body;
        // The limit is drawn anew on each pass, but the body still ends with 0 to 2 bytes beyond
        // its whole records, never enough to make up a missing one.
        for (uint32_t k = 0; k < records * 16 + random() % 3; ++k) {
            body += static_cast<char>(random() % 256);
        }
        std::string contents = book_file(counts[0], counts[1], body);
        // About one file in ten is cut to at most 11 bytes, so some lose part of the header and
        // others keep little more than it.
        if (random() % 10 == 0) {
            contents.resize(random() % 12);
        }
        dir.write_file("fuzz.dat", contents);

        // Taken in every round, because each successful load and the merge after it change the
        // book.
        const auto before        = snapshot(*engine);
        // The cast widens the sum before it can wrap. With 10 records, 5 and 5, this is 168; one
        // count too many makes it 184, more than the 170 bytes the file can have.
        const uint64_t announced = 8 + 16 * (static_cast<uint64_t>(counts[0]) + counts[1]);
        const bool fits          = contents.size() >= 8 && announced <= contents.size();
        test::StdoutCapture capture;
        const bool loaded = engine->load_book("fuzz.dat");
        capture.text();
        // Checked in both directions: a file that fits must load, and one that does not must be
        // refused.
        ASSERT_EQ(loaded, fits) << "file " << i;
        if (!loaded) {
            ASSERT_TRUE(same_book(snapshot(*engine), before)) << "file " << i;
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            for (uint32_t slot = 0; slot <= engine->book_mask; ++slot) {
                const BookEntry& entry = engine->book_tables[side][slot];
                if (!same(entry, BookEntry{})) {
                    // Keys are random, so this shows that each record was filed by its own low
                    // bits and not by its position in the file.
                    ASSERT_EQ(entry.key_low & engine->book_mask, slot);
                }
            }
        }
        // Reached only with files that loaded. Random counts often pass 65535 when doubled, so
        // this exercises the halving; the result is not compared, and becomes the starting book of
        // the next round.
        engine->merge_books("fuzz.dat", "fuzz.dat");
    }
}

}  // namespace
