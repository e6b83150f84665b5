// The real binary's start-up as a user sees it: banner, settings echo, table sizes, book
// load, the first prompt, and the files it leaves behind.
#include <gtest/gtest.h>
#include <iterator>
#include <span>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Each case's expected text is this banner plus its own output, so a change to the engine's
// version line fails them all. The closing blank line belongs here, and a case's text starts
// directly at the settings.
constexpr const char* BANNER = "\nWelcome to Velkoran\nversion 1.04a QX, Mar28,2008\n"
                               "A chess engine for the console and XBoard GUIs\n\n";

// Kept apart from DEFAULTS because a settings file that names none of these sizes prints the same
// three lines without the "Can't find" heading.
constexpr const char* DEFAULT_SIZES = "BOOK_CACHE     :    2 MB\n"
                                      "MAIN HASH TABLE:    8 MB\n"
                                      "PAWN HASH TABLE:    1 MB\n";
const std::string DEFAULTS = std::string("Can't find velkoran.ini. Using defaults:\n\n") + DEFAULT_SIZES;

// One record in use: a loadable book.
std::string small_book() {
    // The explicit lengths, 8 and 16, keep the NUL bytes: built from the bare literals, each
    // string would end at its first NUL and the book would shrink from 24 bytes to two.
    return std::string("\1\0\0\0\0\0\0\0", 8) +
           std::string("\x10\0\0\0\0\0\0\0\1\0\0\0\0\0d\0", 16);
}

// Raw bytes, NULs and a number beyond 64 bits; the key without a value changes nothing.
constexpr char HOSTILE_INI[] =
    "\xff\xfe\x01 HASH_SIZE\n\0\0 \t\t\nRESIGN_VALUE 99999999999999999999\nBOOK_PATH\n\n";

struct StartupCase {
    const char* name;
    // False leaves the file out altogether, which the engine reports, whereas true with an empty
    // ini would write an empty file.
    bool with_ini;
    std::string ini;
    // Null means no book is written or checked afterwards, and the book field is then ignored.
    const char* book_name;
    std::string book;
    // Empty input is end of input at the first prompt: the engine leaves without its farewell
    // line.
    std::string input;
    std::string output;  // everything after the banner
};

// Runs each case in a fresh directory and compares everything it printed.
void expect_startups(const StartupCase* cases, size_t count) {
    for (const StartupCase& c : std::span(cases, count)) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's log, settings or book from reaching the
        // next.
        test::ScratchDir dir;
        if (c.with_ini) {
            dir.write_file("velkoran.ini", c.ini);
        }
        if (c.book_name != nullptr) {
            dir.write_file(c.book_name, c.book);
        }
        const std::string output = test::run_engine(dir.path(), c.input);
        EXPECT_EQ(output, BANNER + c.output);
        EXPECT_TRUE(dir.exists("velkoran.log"));
        // The log is created at start-up but stays empty, even after a "quit".
        EXPECT_EQ(dir.read_file("velkoran.log"), "");
        if (c.book_name != nullptr) {
            // Compared byte for byte, so the damaged book must also survive unrepaired.
            EXPECT_EQ(dir.read_file(c.book_name), c.book) << "start-up never writes the book";
        }
    }
}

TEST(StartupTest, PrintsTheWholeStartUpExactly) {
    // Values chosen so that the echo differs from the request: RESIGN_VALUE 9 comes back as -900,
    // and PAWN_HASH_SIZE 8 as 6 MB.
    const std::string every_key =
        "HASH_SIZE 16\nPAWN_HASH_SIZE 8\nBOOK_CACHE 4\nUSE_BOOK 1\nUSE_TB 0\nEGTB_CACHE 4\n"
        "TB_PATH ./tb\nBOOK_PATH openings.bk\nRESIGN_VALUE 9\n";
    // The echo has its own order, with the table sizes last, and no line for USE_BOOK or USE_TB.
    // Paths are padded to eight columns: "./tb" gets four spaces, the longer "openings.bk" none.
    const std::string every_key_echo =
        "EGTB_CACHE     :    4 MB\nTB_PATH        :    ./tb\nBOOK_PATH      :openings.bk\n"
        "RESIGN_VALUE   :    -900\nBOOK_CACHE     :    4 MB\nMAIN HASH TABLE:   16 MB\n"
        "PAWN HASH TABLE:    6 MB\n";
    // clang-format off
    const StartupCase cases[] = {
        {"defaults, quit", false, "", nullptr, "", "quit\n",
         std::string(DEFAULTS) + "Can't find book.dat\n\nWHITE<1>: Share and enjoy!\n"},
        {"defaults, end of input", false, "", nullptr, "", "",
         std::string(DEFAULTS) + "Can't find book.dat\n\nWHITE<1>: "},
        {"defaults with the book present", false, "", "book.dat", small_book(), "quit\n",
         std::string(DEFAULTS) + "\nWHITE<1>: Share and enjoy!\n"},
        {"every key, book found", true, every_key, "openings.bk", small_book(), "quit\n",
         every_key_echo + "\nWHITE<1>: Share and enjoy!\n"},
        {"every key, book missing", true, every_key, nullptr, "", "quit\n",
         every_key_echo + "Can't find openings.bk\n\nWHITE<1>: Share and enjoy!\n"},
        {"damaged book", true, "BOOK_CACHE 1\n", "book.dat", std::string("\5\0\0\0\0\0\0\0", 8),
         "quit\n",
         "BOOK_CACHE     :    0 MB\nMAIN HASH TABLE:    8 MB\nPAWN HASH TABLE:    1 MB\n"
         "Book file book.dat is damaged or truncated\n\nWHITE<1>: Share and enjoy!\n"},
        {"settings file of hostile bytes", true,
         std::string(HOSTILE_INI, sizeof HOSTILE_INI - 1),
         nullptr, "", "quit\n",
         "RESIGN_VALUE   :   -100000\nBOOK_CACHE     :    2 MB\nMAIN HASH TABLE:    8 MB\n"
         "PAWN HASH TABLE:    1 MB\n"
         "Can't find book.dat\n\nWHITE<1>: Share and enjoy!\n"},
    };
    // clang-format on
    expect_startups(cases, std::size(cases));
}

// Apart from the rest: a build without a tablebase library answers these differently.
TEST(StartupTest, TablebaseSettingsAreEchoedAndTheirFailuresReported) {
    // clang-format off
    const StartupCase cases[] = {
        {"tablebases in a directory that does not exist", true,
         "USE_TB 1\nTB_PATH /no/such/tables\n", nullptr, "", "quit\n",
         std::string("TB_PATH        :/no/such/tables\n") + DEFAULT_SIZES +
         "Can't find book.dat\n\nWHITE<1>: Share and enjoy!\n"},
        {"tablebase cache of a negative size", true,
         std::string("USE_TB 1\nEGTB_CACHE -1\nTB_PATH ") + test::DEBIAN_TABLES + "\n",
         nullptr, "", "quit\n",
         "EGTB_CACHE     :   -1 MB\nTB_PATH        :" + std::string(test::DEBIAN_TABLES) +
         "\n" + DEFAULT_SIZES +
         "Can't find book.dat\nUnsufficient Memory for Tablebases!\n\nWHITE<1>: Share and enjoy!\n"},
    };
    // clang-format on
    expect_startups(cases, std::size(cases));
}

}  // namespace
