// The installed manual page: it renders without a warning, and it keeps up with the commands
// the engine's help lists, the settings keys the README lists and the engine's UCI options.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/packaging/packaging_support.h"
#include "tests/support/test_support.h"

namespace {

// The path starts with a slash because it is appended straight to the scratch DESTDIR; its "/usr"
// must match the prefix that SetUp installs with.
const char* const PAGE = "/usr/share/man/man6/velkoran.6.gz";

class ManualPageTest : public ::testing::Test {
protected:
    void SetUp() override { test::install_into(dir.path(), "/usr"); }

    std::string page() const { return test::quoted(dir.path() + PAGE); }

    // The page as the terminal shows it, without bold, underlining or hyphenation at breaks.
    std::string rendered() const {
        // Hyphenation is off because a command name split over two lines would be missed by the
        // word search. Messages on standard error are dropped here, since RendersWithoutWarnings
        // examines them.
        test::CommandResult run = test::run_command(
            "gzip -dc " + page() + " | groff -man -Tutf8 -P-cbou -rHY=0 2>/dev/null");
        EXPECT_EQ(run.status, 0);
        return run.output;
    }

    // The text of one section, from its heading to the next heading.
    std::string section(const std::string& heading) const {
        const std::string text = rendered();
        // The newlines on both sides make the heading fill its whole line, so the same words
        // inside a paragraph do not match.
        size_t from = text.find("\n" + heading + "\n");
        EXPECT_NE(from, std::string::npos) << "no section " << heading;
        // EXPECT_NE lets the function run on, so npos must be caught before it enters the
        // arithmetic below. The caller then searches an empty section.
        if (from == std::string::npos) {
            return "";
        }
        // Headings start in the first column and body text is indented, so a capitalised word in
        // the body does not end the section.
        static const std::regex next_heading("\n[A-Z][A-Z ]+\n");
        std::smatch match;
        // The 2 stands for the newlines around the heading: with "OPTIONS" found at 100, the
        // heading fills 101 to 107, its newline is 108 and the body starts at 109. The last
        // section has no next heading and runs to the end of the page.
        std::string rest = text.substr(from + heading.size() + 2);
        if (std::regex_search(rest, match, next_heading)) {
            rest = rest.substr(0, static_cast<size_t>(match.position(0)));
        }
        return rest;
    }

    test::ScratchDir dir;
};

// Finds `word` as a whole word. A rejected hit only moves the search on by one character: for "st"
// in "post, st" the hit at 2 fails because of the "o" before it, and the hit at 6 counts.
bool mentions(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        // The cast matters for UTF-8 bytes, which are negative where char is signed and outside
        // what isalnum accepts.
        auto part_of_word = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        bool starts = at == 0 || !part_of_word(text[at - 1]);
        bool ends = at + word.size() == text.size() || !part_of_word(text[at + word.size()]);
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

// The command words of the help pages, the part of each line before its "- ": "st <n>  - ..."
// gives st, "hard/easy" both words, "+ cline  + [path] - ..." cline. Prompts are left out.
std::set<std::string> help_words(const std::string& help) {
    std::set<std::string> words;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t dash = line.find("- ");
        if (dash == std::string::npos) {
            continue;
        }
        std::string names = line.substr(0, dash);
        for (char& c : names) {
            c = c == '+' || c == '/' ? ' ' : c;
        }
        std::istringstream fields(names);
        std::string word;
        while (fields >> word) {
            // Drops placeholders such as <n> and [path], and prompts, which end in a colon.
            // Extraction with >> never yields an empty word, so front() and back() are valid.
            if (word.front() != '<' && word.front() != '[' && word.back() != ':') {
                words.insert(word);
            }
        }
    }
    return words;
}

TEST_F(ManualPageTest, RendersWithoutWarnings) {
    // -z suppresses the formatted page, so the output holds only messages and must be empty.
    test::CommandResult groff =
        test::run_command("gzip -dc " + page() + " | groff -ww -man -Tutf8 -z 2>&1");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.output, "");

    if (!test::have_program("man")) {
        GTEST_SKIP() << "man is not installed";
    }
    // The order of the redirections matters: standard error joins the captured output first, then
    // the page itself is discarded. The other way round both would be lost.
    test::CommandResult warnings =
        test::run_command("MANWIDTH=80 man --warnings -l " + page() + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.output, "");
    test::CommandResult shown = test::run_command("MANWIDTH=80 man -l " + page());
    EXPECT_EQ(shown.output.rfind("VELKORAN(6)", 0), 0u) << shown.output;
    EXPECT_NE(shown.output.find("velkoran - chess engine"), std::string::npos) << shown.output;
}

TEST_F(ManualPageTest, DocumentsEveryConsoleCommandAndSettingsKey) {
    test::ScratchDir work;
    const std::string help = test::after_startup(test::run_engine(
        work.path(), "help\nhelp book\nquit\n"));
    const std::set<std::string> commands = help_words(help);
    // If the help changed its layout, few or no words might be found and the loop below would pass
    // without checking much.
    ASSERT_TRUE(commands.count("go") == 1 && commands.count("cpgn") == 1) << help;
    const std::string console = section("CONSOLE COMMANDS");
    for (const std::string& command : commands) {
        EXPECT_TRUE(mentions(console, command)) << "not documented: " << command;
    }

    const std::string readme = dir.read_file("usr/share/doc/velkoran/README.md");
    // The pattern stops at the bar after the key and leaves the row's newline unread, because the
    // next row needs that newline to match.
    static const std::regex key_row("\n\\| `([A-Z_]+)` \\|");
    const std::string settings = section("SETTINGS");
    int keys = 0;
    for (std::sregex_iterator it(readme.begin(), readme.end(), key_row), end; it != end; ++it) {
        ++keys;
        EXPECT_TRUE(mentions(settings, (*it)[1].str())) << "not documented: " << (*it)[1].str();
    }
    EXPECT_GT(keys, 0) << "no settings table in the README";
}

// The arguments --help lists: "  -h, --help  ..." gives -h and --help, "  bench [DEPTH] ..."
// bench. The page may render a hyphen or a minus as a typographic one; either is a "-" here.
TEST_F(ManualPageTest, DocumentsEveryCommandLineArgument) {
    test::CommandResult help = test::run_command(test::quoted(VELKORAN_BINARY) + " --help");
    ASSERT_EQ(help.status, 0);
    const std::string options =
        std::regex_replace(section("OPTIONS"), std::regex("\u2010|\u2212"), "-");
    // Exactly two spaces of indentation mark an argument; a line indented further has a third
    // space where the pattern wants a hyphen or a letter.
    static const std::regex row("\n  ([-a-z][^ ,]*(, [^ ]+)?)");
    std::set<std::string> arguments;
    for (std::sregex_iterator it(help.output.begin(), help.output.end(), row), end; it != end;
         ++it) {
        std::istringstream words((*it)[1].str());
        std::string word;
        while (std::getline(words, word, ',')) {
            word.erase(0, word.find_first_not_of(' '));
            arguments.insert(word);
        }
    }
    // The exact set also catches a pattern that matches nothing. A new argument in --help must be
    // added here as well as to the page.
    EXPECT_EQ(arguments, (std::set<std::string>{"--help", "--version", "-h", "-v", "bench", "perft"}))
        << help.output;
    for (const std::string& argument : arguments) {
        EXPECT_TRUE(mentions(options, argument)) << "not documented: " << argument;
    }
}

TEST_F(ManualPageTest, DocumentsEveryUciOption) {
    test::ScratchDir work;
    const std::string uci = test::run_engine(work.path(), "uci\nquit\n");
    // The lazy group ends at the first " type ", so an option name containing spaces is captured
    // whole.
    static const std::regex option_line("\noption name (.+?) type ");
    const std::string text = section("USE WITH A UCI GUI");
    int options = 0;
    for (std::sregex_iterator it(uci.begin(), uci.end(), option_line), end; it != end; ++it) {
        ++options;
        EXPECT_TRUE(mentions(text, (*it)[1].str())) << "not documented: " << (*it)[1].str();
    }
    EXPECT_GT(options, 0) << uci;
}

}  // namespace
