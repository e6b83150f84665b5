// The settings as an XBoard GUI meets them through the real binary: the option features of
// the added feature line, "option NAME=VALUE", "memory" and "egtpath".

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/book_files.h"
#include "tests/support/test_support.h"

namespace {

// The line that ends the negotiation with done=1; the added features come before it.
constexpr const char LAST_LINE[] =
    "feature setboard=1 analyze=1 draw=0 done=1 myname=\"VELKORAN 1.04a QX\"\n";

// Both feature lines for these settings, the options in the order they are announced.
std::string feature_lines(const std::string& hash, const std::string& pawn, const std::string& book,
                          const std::string& use_book, const std::string& book_path,
                          const std::string& use_tb, const std::string& tb_path,
                          const std::string& egtb, const std::string& resign,
                          const std::string& threads, const std::string& elo,
                          const std::string& syzygy_path = "") {
    return "feature ping=1 memory=1 smp=1 nps=1 sigint=0 sigterm=0 egt=\"gaviota,syzygy\" "
           "variants=\"normal,fischerandom\" option=\"HASH_SIZE -spin " + hash +
           " 1 4095\" option=\"PAWN_HASH_SIZE -spin " + pawn +
           " 1 4095\" option=\"BOOK_CACHE -spin " + book + " 1 8191\" option=\"USE_BOOK -check " +
           use_book + "\" option=\"BOOK_PATH -file " + book_path +
           "\" option=\"POLYGLOT_BOOK -file \" option=\"POLYGLOT_BEST -check 0\" option=\"USE_TB -check " +
           use_tb + "\" option=\"TB_PATH -path " + tb_path + "\" option=\"EGTB_CACHE -spin " +
           egtb + " 1 1024\" option=\"SYZYGY_PATH -path " + syzygy_path +
           "\" option=\"RESIGN_VALUE -spin " + resign +
           " 0 1000\" option=\"THREADS -spin " + threads + " 1 64\" option=\"ELO -spin " + elo +
           " 0 1900\"\n" + LAST_LINE;
}

// What the engine prints after its start-up block for a script, with a settings file.
std::string run(const std::string& ini, const std::string& script) {
    test::ScratchDir dir;
    if (!ini.empty()) {
        dir.write_file("velkoran.ini", ini);
    }
    return test::after_startup(test::run_engine(dir.path(), "xboard\n" + script));
}

const std::string DEFAULTS =
    feature_lines("8", "2", "2", "0", "book.dat", "0", "", "2", "15", "1", "0");

TEST(GuiOptionsTest, FeatureLinesShowTheSettingsAsTheyAre) {
    EXPECT_EQ(run("", "protover 2\nquit\n"), "WHITE<1>: \n" + DEFAULTS + "Share and enjoy!\n");
    // The settings file's values, as the settings came out of start-up: the book it names is
    // missing, so the book is off; a resignation threshold shows as pawns.
    const std::string ini = "HASH_SIZE 48\nPAWN_HASH_SIZE 4\nBOOK_CACHE 4\nUSE_BOOK 1\n"
                            "BOOK_PATH mine.dat\nUSE_TB 1\nTB_PATH /no/tables\nEGTB_CACHE 16\n"
                            "RESIGN_VALUE -7\nTHREADS 3\nELO 1500\n";
    const std::string out = run(ini, "protover 2\nquit\n");
    EXPECT_NE(out.find(feature_lines("48", "4", "4", "0", "mine.dat", "1", "/no/tables", "16", "7",
                                     "3", "1500")),
              std::string::npos)
        << out;
}

// Each change takes effect at once, with the lines the key prints at start-up; a bad value
// gets one error line and changes nothing, as the feature line printed last shows.
TEST(GuiOptionsTest, OptionChangesASettingAtOnceOrSaysWhyNot) {
    const std::string out =
        run("", "option HASH_SIZE=16\noption pawn_hash_size = 8 \noption BOOK_CACHE=4\n"
                "option RESIGN_VALUE=9\noption EGTB_CACHE=4\noption THREADS=2\noption ELO=1200\n"
                "option HASH_SIZE=0\noption HASH_SIZE=4096\noption HASH_SIZE=12MB\n"
                "option USE_BOOK=yes\noption BOOK_PATH=\noption THREADS=65\noption THREADS=+4\n"
                "option NOSUCH=1\n"
                "option HASH_SIZE\nprotover 2\nquit\n");
    EXPECT_EQ(out,
              "WHITE<1>: \n"
              "MAIN HASH TABLE:   16 MB\n"
              "PAWN HASH TABLE:    6 MB\n"
              "BOOK_CACHE     :    4 MB\n"
              "Can't find book.dat\n"
              "RESIGN_VALUE   :    -900\n"
              "EGTB_CACHE     :    4 MB\n"
              "Error (HASH_SIZE needs a number from 1 to 4095): option HASH_SIZE=0\n"
              "Error (HASH_SIZE needs a number from 1 to 4095): option HASH_SIZE=4096\n"
              "Error (HASH_SIZE needs a number from 1 to 4095): option HASH_SIZE=12MB\n"
              "Error (USE_BOOK needs 0 or 1): option USE_BOOK=yes\n"
              "Error (BOOK_PATH needs a file name): option BOOK_PATH=\n"
              "Error (THREADS needs a number from 1 to 64): option THREADS=65\n"
              "Error (THREADS needs a number from 1 to 64): option THREADS=+4\n"
              "Error (unknown option): option NOSUCH=1\n"
              "Error (option needs NAME=VALUE): option HASH_SIZE\n" +
                  feature_lines("16", "8", "4", "0", "book.dat", "0", "", "4", "9", "2", "1350") +
                  "Share and enjoy!\n");
}

// SYZYGY_PATH as an option: the tables are registered at once and the feature line shows it.
TEST(GuiOptionsTest, SyzygyPathOptionRegistersTheTables) {
    const std::string tables = std::string(VELKORAN_TEST_DATA) + "/syzygy";
    EXPECT_EQ(run("", "option SYZYGY_PATH=" + tables + "\nprotover 2\nquit\n"),
              "WHITE<1>: \nSyzygy tablebases: 5 WDL and 5 DTZ files, up to 4 men\n" +
                  feature_lines("8", "2", "2", "0", "book.dat", "0", "", "2", "15", "1", "0",
                                tables) +
                  "Share and enjoy!\n");
}

// The book file and its switch: a book named through the dialog is loaded and used, a bigger
// cache keeps it, and a file that cannot be read switches the book off.
TEST(GuiOptionsTest, BookOptionsLoadTheFile) {
    test::ScratchDir dir;
    dir.write_file("mine.dat", test::book_file({{"e2e4", 3, 1, 2, 100}}));
    const std::string out = test::after_startup(test::run_engine(
        dir.path(), "xboard\noption BOOK_PATH=mine.dat\noption USE_BOOK=1\noption BOOK_CACHE=4\n"
                    "nopost\ngo\noption BOOK_PATH=missing.dat\nprotover 2\nquit\n"));
    EXPECT_EQ(out,
              "WHITE<1>: \n"
              "BOOK_PATH      :mine.dat\n"
              "BOOK_CACHE     :    4 MB\n"
              "move e2e4\n"
              "BOOK_PATH      :missing.dat\n"
              "Can't find missing.dat\n" +
                  feature_lines("8", "2", "4", "0", "missing.dat", "0", "", "2", "15", "1", "0") +
                  "Share and enjoy!\n");
}

// xboard's "memory" is the total for the engine's tables: the main table gets the largest
// power of two of megabytes that fits beside the pawn table (1.5 MB by default, 6 MB with
// PAWN_HASH_SIZE 8), and at least 1 MB.
TEST(GuiOptionsTest, MemorySizesTheMainTableBesideThePawnTable) {
    struct Case {
        const char* ini;
        const char* memory;
        const char* printed;
    };
    const Case cases[] = {
        {                  "", "memory 64", "MAIN HASH TABLE:   32 MB\n"},
        {                  "", "memory 68", "MAIN HASH TABLE:   64 MB\n"},
        {                  "",  "memory 1", "MAIN HASH TABLE:    1 MB\n"},
        {                  "", "memory 300", "MAIN HASH TABLE:  256 MB\n"},
        {"PAWN_HASH_SIZE 8\n", "memory 70", "MAIN HASH TABLE:   64 MB\n"},
        {"PAWN_HASH_SIZE 8\n", "memory 69", "MAIN HASH TABLE:   32 MB\n"},
        {                  "",  "memory 0",
         "Error (memory needs a number of megabytes): memory 0\n"},
        {                  "", "memory 64k",
         "Error (memory needs a number of megabytes): memory 64k\n"},
        {                  "",    "memory",
         "Error (memory needs a number of megabytes): memory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(run(c.ini, std::string(c.memory) + "\nquit\n"),
                  std::string("WHITE<1>: \n") + c.printed + "Share and enjoy!\n");
    }
}

}  // namespace
