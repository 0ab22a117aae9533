// The steps of an ftp:// command line, without a server: login, dispatch, the `ls` line and the
// exit codes.

#include "cli/FtpRun.h"
#include "cli/FtpArguments.h"
#include "ftp/IdReplyFTP.h"
#include "ftplist/IdFTPListTypes.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quillon;
using namespace quillon::cli;
using Strings = std::vector<std::string>;

namespace {

// Records which handler ran.
class RecordingHandlers : public FtpCommandHandlers {
  public:
    // Handler names in the order they were called; empty shows that none was.
    Strings Ran;
    int List() override { return Record("List"); }
    int Pwd() override { return Record("Pwd"); }
    int Get() override { return Record("Get"); }
    int Put() override { return Record("Put"); }
    int MakeDir() override { return Record("MakeDir"); }
    int RemoveDir() override { return Record("RemoveDir"); }
    int Remove() override { return Record("Remove"); }
    int Rename() override { return Record("Rename"); }
    int Download() override { return Record("Download"); }
    int Upload() override { return Record("Upload"); }
    int Delete() override { return Record("Delete"); }
    int Verify() override { return Record("Verify"); }
    int Features() override { return Record("Features"); }
    int Chmod() override { return Record("Chmod"); }

  private:
    // The first call returns 41, the second 42. A result of 41 therefore shows both that one
    // handler had run and that the dispatcher did not replace its code by 0 or 1.
    int Record(const char* Name) {
        Ran.emplace_back(Name);
        return int(Ran.size()) + 40; // a code of its own, passed through unchanged
    }
};

// A command word as typed and the name the handler for it records.
struct DispatchCase {
    const char* word;
    const char* handler;
};
// Lets GoogleTest show the word instead of the bytes of the struct when a case fails.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.word;
}

class FtpDispatch : public testing::TestWithParam<DispatchCase> {};

// Comparing the whole list with a single entry catches a wrong handler as well as a second one run
// after it.
TEST_P(FtpDispatch, RunsTheWordsOwnHandlerOnceAndReturnsItsCode) {
    RecordingHandlers handlers;
    EXPECT_EQ(DispatchFtpCommand(GetParam().word, handlers), 41);
    EXPECT_EQ(handlers.Ran, Strings{GetParam().handler});
}

// The words serve as test names too, which works because they consist of letters only. A new
// command needs a row here; the test below compares the parser's words with the dispatcher's, but
// not which handler a word leads to.
INSTANTIATE_TEST_SUITE_P(
    Words, FtpDispatch,
    testing::Values(DispatchCase{"ls", "List"}, DispatchCase{"pwd", "Pwd"},
                    DispatchCase{"get", "Get"}, DispatchCase{"put", "Put"},
                    DispatchCase{"mkdir", "MakeDir"}, DispatchCase{"rmdir", "RemoveDir"},
                    DispatchCase{"rm", "Remove"}, DispatchCase{"mv", "Rename"},
                    DispatchCase{"download", "Download"}, DispatchCase{"upload", "Upload"},
                    DispatchCase{"delete", "Delete"}, DispatchCase{"verify", "Verify"},
                    DispatchCase{"features", "Features"}, DispatchCase{"chmod", "Chmod"}),
    [](const auto& info) { return std::string(info.param.word); });

// Both lists are sorted first, as their order does not matter. Comparing them as lists and not as
// sets also brings out a word that is entered twice on one side.
TEST(FtpDispatchWords, EveryCommandTheParserTakesHasAHandlerAndNoneMore) {
    Strings parsed;
    for (const auto& syntax : FtpCommandSyntaxes())
        parsed.emplace_back(syntax.Name);
    Strings dispatched = FtpCommandWords();
    std::sort(parsed.begin(), parsed.end());
    std::sort(dispatched.begin(), dispatched.end());
    EXPECT_EQ(dispatched, parsed);
}

// Words must match exactly: "LS" differs in case, "get " has a blank too many and "list" is close
// to a handler's name but no command. The error is thrown before any handler is called.
TEST(FtpDispatchWords, AWordWithoutAHandlerIsAUsageErrorAndRunsNothing) {
    for (const char* word : {"", "LS", "list", "get ", "quit"}) {
        RecordingHandlers handlers;
        EXPECT_THROW(DispatchFtpCommand(word, handlers), UsageError) << word;
        EXPECT_TRUE(handlers.Ran.empty()) << word;
    }
}

struct ExitCase {
    const char* name;
    std::function<int()> body;
    int code;
    std::string err;
};
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class FtpExitCodes : public testing::TestWithParam<ExitCase> {};

// RunReportingFailure turns what the body throws into a message and a code, so no exception may
// reach the test itself.
TEST_P(FtpExitCodes, TellTheKindOfFailureOnOneLine) {
    std::ostringstream err;
    EXPECT_EQ(RunReportingFailure(err, GetParam().body), GetParam().code);
    EXPECT_EQ(err.str(), GetParam().err);
}

// A usage error gives 2 and adds the hint; other exceptions give 1 without it, and a returned code
// such as 3 passes through. Messages are folded onto one line: in "out of\r\n  memory " the break
// and the blanks after it become ": " and the last blank goes. The lambdas that only throw state
// int because their return type would otherwise be void, which std::function<int()> does not
// accept.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FtpExitCodes,
    testing::Values(ExitCase{"Success", [] { return 0; }, 0, ""},
                    ExitCase{"CodeOfTheCommand", [] { return 3; }, 3, ""},
                    ExitCase{"Usage", []() -> int { throw UsageError("unknown command 'x'"); }, 2,
                             "quillon-cli: unknown command 'x'\n" + std::string(UsageHint)},
                    ExitCase{"Refusal", []() -> int { throw Failure("get a: 550 No such file"); },
                             1, "quillon-cli: get a: 550 No such file\n"},
                    ExitCase{"ClientError",
                             []() -> int { throw EIdReplyRFCError(530, "Login incorrect."); }, 1,
                             "quillon-cli: Login incorrect.\n"},
                    ExitCase{"AnyOtherError",
                             []() -> int { throw std::runtime_error("out of\r\n  memory "); }, 1,
                             "quillon-cli: out of: memory\n"},
                    ExitCase{"UsageOnSeveralLines", []() -> int { throw UsageError("bad\nvalue"); },
                             2, "quillon-cli: bad: value\n" + std::string(UsageHint)}),
    [](const auto& info) { return std::string(info.param.name); });

// One set of places a user name and password can come from, with the login that must be chosen
// from them.
struct LoginCase {
    const char* name;
    std::string url;  // ftp://...
    std::string user; // --user
    const char* env;  // QUILLON_PASSWORD; null: unset
    // A saved password; nullopt when there is none.
    std::optional<std::string> stored;
    std::optional<std::string> typed; // what the prompt answers; nullopt: no terminal
    FtpLogin expected;
    std::string prompt = {}; // the question asked; empty: none
};
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class FtpLoginChoice : public testing::TestWithParam<LoginCase> {};

// The environment value and the prompt are passed in as arguments, so each source can be present
// or absent without touching the real environment or needing a terminal.
TEST_P(FtpLoginChoice, TakesTheFirstPasswordThereIsAndAsksOnlyForANamedUser) {
    const LoginCase& c = GetParam();
    FtpCommandLine options;
    std::string problem;
    ASSERT_TRUE(ParseFtpUrl(c.url, options.Url, problem)) << problem;
    options.User = c.user;
    options.StoredPassword = c.stored;
    std::string asked;
    // Keeps the question, so the check on the prompt below can tell whether the user was asked and
    // under which name.
    const FtpLogin login = ChooseLogin(options, c.env, [&](const std::string& Prompt) {
        asked = Prompt;
        return c.typed;
    });
    EXPECT_EQ(login.Username, c.expected.Username);
    EXPECT_EQ(login.Password, c.expected.Password);
    EXPECT_EQ(asked, c.prompt);
}

// The order is environment, stored, asked: with all three present "env" wins, and without it
// "stored" does. An anonymous user, named or not, gets a default password and is never asked. An
// empty environment value still counts as a password, unlike a null one, so "typed" is not used. A
// user given by option replaces the one in the address, also in the question.
INSTANTIATE_TEST_SUITE_P(
    Sources, FtpLoginChoice,
    testing::Values(
        LoginCase{"NoUserIsAnonymous", "ftp://h", "", nullptr, {}, {}, {"anonymous", "quillon@"}},
        LoginCase{
            "AnonymousTakesTheEnvironment", "ftp://h", "", "me@x", {}, {}, {"anonymous", "me@x"}},
        LoginCase{"FtpIsAnonymousToo", "ftp://ftp@h", "", nullptr, {}, {}, {"ftp", "quillon@"}},
        LoginCase{"AnonymousNeverAsks",
                  "ftp://h",
                  "anonymous",
                  nullptr,
                  {},
                  "typed",
                  {"anonymous", "quillon@"}},
        LoginCase{"EnvironmentFirst", "ftp://u@h", "", "env", "stored", "typed", {"u", "env"}},
        LoginCase{
            "StoredBeforeAsking", "ftp://u@h", "", nullptr, "stored", "typed", {"u", "stored"}},
        LoginCase{"AskedLast",
                  "ftp://u@h",
                  "",
                  nullptr,
                  {},
                  "typed",
                  {"u", "typed"},
                  "Password for u@h: "},
        LoginCase{"UserOptionOverTheAddress",
                  "ftp://u@h",
                  "other",
                  nullptr,
                  {},
                  "typed",
                  {"other", "typed"},
                  "Password for other@h: "},
        LoginCase{"EmptyEnvironmentIsAPassword", "ftp://u@h", "", "", {}, "typed", {"u", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A named user must not be sent to the server with an invented password, so with no source left
// the choice ends in a usage error.
TEST(FtpLoginWithoutPassword, IsAUsageErrorForANamedUser) {
    FtpCommandLine options;
    std::string problem;
    ASSERT_TRUE(ParseFtpUrl("ftp://u@h", options.Url, problem)) << problem;
    // An empty optional is how the prompt says that there is no terminal; an empty string would be
    // an answer.
    const auto noTerminal = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_THROW(ChooseLogin(options, nullptr, noTerminal), UsageError);
}

// One listing entry and the line it must give. The format matters because it decides whether size
// and time are to be believed.
struct LineCase {
    const char* name;
    TIdEntryKind kind;
    bool hasSize;
    std::int64_t size;
    TDateTime modified; // 0: none
    const char* format;
    const char* expected;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class FtpListingLine : public testing::TestWithParam<LineCase> {};

// The text starts with "> " to show that the line is appended and what was there before stays. The
// expected line has no line break at its end, so adding one is left to the caller.
TEST_P(FtpListingLine, ShowsKindSizeMinuteAndNameInColumns) {
    const LineCase& c = GetParam();
    TIdFTPListItem item;
    item.SetEntryName("report 1.txt");
    item.EntryKind = c.kind;
    item.HasSize = c.hasSize;
    item.ByteSize = c.size;
    item.ModifiedTime = c.modified;
    std::string out = "> ";
    AppendListingLine(out, item, c.format);
    EXPECT_EQ(out, std::string("> ") + c.expected);
}

// The 59 seconds are there on purpose: the column shows 14:07, so seconds are cut off and not
// rounded up to 14:08.
const TDateTime Stamp = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 59, 0);

// Unknown values show as "-" in their columns, so the name stays aligned. In the "NLIST" row a
// size and a time are set on the item and still not shown, as a listing of bare names tells
// neither. An 18-digit size is printed in full and pushes the later columns to the right.
INSTANTIATE_TEST_SUITE_P(
    Entries, FtpListingLine,
    testing::Values(LineCase{"File", ekFile, true, 1234, Stamp, "UNIX",
                             "file                  1234  2024-03-05 14:07  report 1.txt"},
                    LineCase{"FolderWithoutSize", ekDirectory, false, 0, Stamp, "UNIX",
                             "dir                      -  2024-03-05 14:07  report 1.txt"},
                    LineCase{"NoTime", ekSymbolicLink, true, 7, 0, "MLST",
                             "symlink                  7  -                 report 1.txt"},
                    LineCase{"NamesOnlyListingTellsNeither", ekFile, true, 5, Stamp, "NLIST",
                             "file                     -  -                 report 1.txt"},
                    LineCase{"WideSize", ekFile, true, 123456789012345678, Stamp, "UNIX",
                             "file        123456789012345678  2024-03-05 14:07  report 1.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
