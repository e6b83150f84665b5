// Word splitting, the random generator and the millisecond clock.
#include <csignal>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/engine_types.h"
#include "tests/support/test_support.h"

namespace {

struct WordCase {
    const char* name;
    std::string line;
    std::vector<std::string> words;
};

TEST(WordsTest, CountsAndSplitsOnlyAtBlanks) {
    const std::string long_word(300, 'w');
    // clang-format off
    const WordCase cases[] = {
        {"empty", "", {}},
        {"blanks only", "    ", {}},
        {"newline only", "\n", {}},
        {"two words", "HASH_SIZE 32", {"HASH_SIZE", "32"}},
        {"runs of blanks", "   a    b  ", {"a", "b"}},
        {"tab is part of a word", "HASH_SIZE\t32 x", {"HASH_SIZE\t32", "x"}},
        {"carriage return is part of a word", "a b\r\n", {"a", "b\r"}},
        {"newline ends the line", "a b\nc d", {"a", "b"}},
        {"newline right after a word", "a\n", {"a"}},
        {"word longer than a buffer", long_word + " next",
         {std::string(LINE_SIZE - 1, 'w'), "next"}},
    };
    // clang-format on
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = count_words(c.line.c_str());
        ASSERT_EQ(count, static_cast<int>(c.words.size()));
        // One spare buffer beyond the words: it must come back cleared, not keep old bytes.
        char out[12][LINE_SIZE];
        memset(out, 'z', sizeof out);
        split_words(c.line.c_str(), count + 1, out);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(std::string(out[i]), c.words[i]);
        }
        EXPECT_STREQ(out[count], "");
        EXPECT_EQ(out[count][LINE_SIZE - 1], '\0');
    }
}

TEST(WordsTest, SplitsOnlyTheWordsAsked) {
    char out[3][LINE_SIZE];
    memset(out, 'z', sizeof out);
    split_words("one two three four", 2, out);
    EXPECT_STREQ(out[0], "one");
    EXPECT_STREQ(out[1], "two");
    EXPECT_EQ(out[2][0], 'z');
}

TEST(RandomTest, FollowsTheClassicGeneratorAndStaysInFifteenBits) {
    // The well-known first results of this generator for seed 1.
    seed_random(1);
    const int expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};
    for (int value : expected) {
        EXPECT_EQ(next_random(), value);
    }
    seed_random(0xdeadbeef);
    int largest = 0;
    for (int i = 0; i < 100000; ++i) {
        const int value = next_random();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        largest = value > largest ? value : largest;
    }
    EXPECT_GT(largest, 32000);
}

TEST(ClockTest, ReadsTimeOfDayInMilliseconds) {
    // Seconds x 1000 of the calendar time, wrapped to 32 bits the same way.
    const uint32_t expected  = static_cast<uint32_t>(time(nullptr)) * 1000u;
    const int32_t reading    = clock_ms();
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(reading) - expected);
    EXPECT_GE(difference, -1000);
    EXPECT_LE(difference, 2000);
}

volatile sig_atomic_t terminations = 0;

// A SIGTERM that arrives while a file is being replaced (a GUI ending the engine during a book
// save) waits until the new file is in place, so no temporary file is left behind.
TEST(ReplacementFileTest, ATerminationWaitsUntilTheFileIsReplaced) {
    test::ScratchDir dir;
    dir.write_file("book.dat", "old");
    struct sigaction counting = {};
    struct sigaction previous = {};
    counting.sa_handler = [](int) { terminations = terminations + 1; };
    sigaction(SIGTERM, &counting, &previous);
    terminations = 0;

    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "replaced" : "undone");
        ReplacementFile replacement;
        ASSERT_TRUE(begin_replacement("book.dat", replacement));
        fputs("new", replacement.file);
        raise(SIGTERM);
        EXPECT_EQ(terminations, written ? 0 : 1);
        EXPECT_EQ(finish_replacement(replacement, written), written);
        EXPECT_EQ(terminations, written ? 1 : 2);
        EXPECT_EQ(dir.listing(), "book.dat");
        EXPECT_EQ(dir.read_file("book.dat"), "new");
    }
    sigaction(SIGTERM, &previous, nullptr);
}

}  // namespace
