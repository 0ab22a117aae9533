// quillon-cli keeps the conventions of the command line: --help and --version on standard
// output, a usage error in two lines, and a manual page and a bash completion that know every
// command and option.

#include "cli/CommandLine.h"
#include "cli/FtpArguments.h"
#include "cli/ParseListing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon::cli;
namespace fs = std::filesystem;

namespace {

// Runs the built program, and the bash completion script, as child processes and compares exit
// code, standard output and standard error exactly. The Conventions fixture owns a temporary
// folder in which each command runs and leaves its output; Completion builds on it to ask the
// script what it would offer. The documentation test starts no process: it gathers names from the
// program's option and command tables and searches the manual page and the completion for them, so
// the tables are the one source the texts are held against.
struct Ran {
    int ExitCode = -1;
    std::string Out, Err;
};

std::string readFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Conventions : public ::testing::Test {
  protected:
    Conventions() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder, which the destructor deletes.
        Dir = fs::temp_directory_path() / ("quillon-conventions-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    ~Conventions() override { fs::remove_all(Dir); }

    // Runs Command through the shell in Dir, nothing on standard input.
    Ran Shell(const std::string& Command, const std::string& Environment = "") {
        const fs::path out = Dir / "out", err = Dir / "err";
        const std::string cmd = "cd '" + Dir.string() + "' && env " + Environment + " " + Command +
                                " < /dev/null > '" + out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        // The exit code is -1 when the shell did not end by a normal exit, so that it cannot be
        // mistaken for a code the program returned.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
    // setsid starts the program in a session without a controlling terminal, so it cannot ask the
    // person running the tests for input; -w waits and passes its exit code on. QUILLON_PASSWORD
    // is removed so that the caller's environment does not change the results.
    Ran Cli(const std::string& Args) {
        return Shell(std::string("setsid -w '") + QUILLON_CLI_PATH + "' " + Args,
                     "-u QUILLON_PASSWORD");
    }

    fs::path Dir;
};

TEST_F(Conventions, VersionAndHelpGoToStandardOutput) {
    Ran r = Cli("--version");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "quillon-cli (Quillon) " QUILLON_VERSION "\n");
    EXPECT_EQ(r.Err, "");

    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        r = Cli(help);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(r.Out, UsageText(UsageSection::All));
        // Must stop the test here, because back() on an empty string is undefined.
        ASSERT_FALSE(r.Out.empty());
        EXPECT_EQ(r.Out.back(), '\n');
        EXPECT_NE(r.Out.find("--version"), std::string::npos);
        EXPECT_EQ(r.Err, "");
    }
}

// GNU style: the reason on one line, then where to read more; never the whole usage.
TEST_F(Conventions, AUsageErrorIsTheReasonAndAHint) {
    // Errors inside parse-listing carry the subcommand in their prefix, while those of the FTP
    // commands carry the program name alone.
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"--foo", "quillon-cli: unknown option '--foo'"},
        {"-x", "quillon-cli: unknown option '-x'"},
        {"lst", "quillon-cli: unknown command 'lst'"},
        {"--site", "quillon-cli: --site needs a value"},
        {"ftp://127.0.0.1 ls --fast", "quillon-cli: unknown option '--fast'"},
        {"ftp://127.0.0.1 lst", "quillon-cli: unknown command 'lst'"},
        {"ftp://127.0.0.1", "quillon-cli: no command given"},
        {"parse-listing --fast", "quillon-cli parse-listing: unknown option '--fast'"},
        {"parse-listing --today 2024-13-01", "quillon-cli parse-listing: --today needs YYYY-MM-DD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = Cli(c.args);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Err, std::string(c.line) + "\nTry 'quillon-cli --help'.\n");
        EXPECT_EQ(r.Out, "");
    }
}

// Every command and option the tables know, as a user would type them.
std::set<std::string> commandsAndOptions() {
    // A set, since several commands may share an option name; each word is then checked once. The
    // first three are added by hand.
    std::set<std::string> words{"--help", "--version", "parse-listing"};
    for (const auto& option : ParseListingOptions())
        words.emplace(option.Name);
    for (const auto& option : FtpSessionOptions())
        words.emplace(option.Name);
    for (const auto& command : FtpCommandSyntaxes()) {
        words.emplace(command.Name);
        for (const auto& option : command.Options)
            words.emplace(option.Name);
    }
    return words;
}

// roff writes the dash of an option as \- and changes fonts with \fB, \fI, \fR and \fP.
std::string manText(const fs::path& Page) {
    std::string text = readFile(Page);
    // For example, \fB\-\-json\fR becomes \fB--json\fR here and --json after the next step.
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

bool mentions(const std::string& Text, const std::string& Word) {
    // The neighbours of a match may not be lowercase letters or dashes, so "ls" is not found
    // inside "--tls", nor "--to" inside "--today".
    const std::regex word("(^|[^a-z-])" + std::regex_replace(Word, std::regex("-"), "\\-") +
                          "([^a-z-]|$)");
    return std::regex_search(Text, word);
}

// A new command or option that the manual page or the completion misses fails its row here.
TEST(Documentation, TheManualPageAndTheCompletionKnowEveryCommandAndOption) {
    const fs::path data = fs::path(QUILLON_SOURCE_DIR) / "data";
    const std::string man = manText(data / "quillon-cli.1");
    const std::string completion = readFile(data / "completion" / "quillon-cli");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& word : commandsAndOptions()) {
        EXPECT_TRUE(mentions(man, word)) << word << " is not in the manual page";
        // The manual page must still name --password; the completion is not required to offer it.
        if (word != "--password") {
            EXPECT_TRUE(mentions(completion, word)) << word << " is not in the completion";
        }
    }
    // The manual page names the version it describes.
    EXPECT_NE(man.find("\"Quillon " QUILLON_VERSION "\""), std::string::npos);
}

// What bash offers at the end of a command line, with the completion loaded and nothing else.
class Completion : public Conventions {
  protected:
    // Sets the variables bash would set, with COMP_POINT at the length of the line so the cursor
    // stands at its end, then calls the completion function and prints each entry of COMPREPLY on
    // its own line. Line is passed in single quotes and must not contain any.
    std::vector<std::string> Complete(const std::string& Line) {
        const fs::path script = Dir / "complete.sh";
        std::ofstream(script) << "source \"$1\"\nCOMP_LINE=$2\nCOMP_POINT=${#COMP_LINE}\n"
                                 "_quillon_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        const fs::path completion = fs::path(QUILLON_SOURCE_DIR) / "data/completion/quillon-cli";
        const Ran r =
            Shell("bash '" + script.string() + "' '" + completion.string() + "' '" + Line + "'",
                  "XDG_CONFIG_HOME='" + (Dir / "config").string() + "'");
        EXPECT_EQ(r.Err, "") << Line;
        std::vector<std::string> words;
        std::istringstream in(r.Out);
        for (std::string word; std::getline(in, word);)
            if (!word.empty()) words.push_back(word);
        return words;
    }
};

TEST_F(Completion, OffersTheCommandsOptionsAndValuesThatFitWhereTheCursorIs) {
    fs::create_directories(Dir / "config" / "Orvantis");
    std::ofstream(Dir / "config" / "Orvantis" / "Quillon.conf")
        << "[SITES]\n\"Site0.Name\"=\"My server\"\n\"Site1.Name\"=\"Demo\"\n\"Count\"=int:2\n";
    using W = std::vector<std::string>;
    // A trailing space means that a new word begins; without it, the last word is a prefix to
    // complete. The options offered depend on the place: --v gives --version at the start of the
    // line but nothing after pwd. Order counts as well, since whole vectors are compared.
    const struct {
        const char* line;
        W offered;
    } cases[] = {
        {"quillon-cli --lo", {"--log-level"}},
        {"quillon-cli --v", {"--version"}},
        {"quillon-cli --tls ", {"explicit", "require", "implicit"}},
        {"quillon-cli --tls=re", {"require"}},
        {"quillon-cli --log-level e", {"error"}},
        {"quillon-cli --site ", {"My\\ server", "Demo"}},
        {"quillon-cli ", {"parse-listing"}},
        {"quillon-cli ftp://host d", {"download", "delete"}},
        {"quillon-cli --site Demo --active m", {"mkdir", "mv"}},
        {"quillon-cli ftp://host ls --j", {"--json"}},
        {"quillon-cli ftp://host download x --p", {"--port", "--parallel"}},
        {"quillon-cli ftp://host delete x --y", {"--yes"}},
        {"quillon-cli parse-listing --",
         {"--system", "--names-only", "--format", "--today", "--count"}},
        {"quillon-cli ftp://host pwd --v", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(c.line), c.offered) << c.line;
}

} // namespace
