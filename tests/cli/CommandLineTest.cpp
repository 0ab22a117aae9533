// The option tables of quillon-cli and the one parser that reads them.

#include "cli/CommandLine.h"
#include "cli/FtpArguments.h"
#include "cli/ParseListing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

using namespace quillon::cli;
using Strings = std::vector<std::string>;

namespace {

// Checks the argument parser on a small table of its own, with one option of each kind: a switch,
// one that takes a value and one that is refused with a message. The parameterized cases compare
// the split into options and operands, or the exact error text. The last test turns to the
// program's real tables and searches the usage text for their names, so an option added to a table
// without a line of help fails there.
const std::vector<CliOption> kTable{
    {"--raw"},
    {"--to", CliOption::Valued},
    {"--password", CliOption::Refused, "no password here"},
};

// With Error set, the text of the exception is the whole check, and Options and Operands are not
// looked at.
struct ParseCase {
    const char* Name;
    Strings Args;
    bool KeepUnknown;
    std::string Options; // "name=value;" for each, in order
    Strings Operands;
    const char* Error; // null: parses
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it, failures would show the parameter as raw bytes.
void PrintTo(const ParseCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ParseArgsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgsTest, SplitsOptionsFromOperands) {
    const ParseCase& c = GetParam();
    if (c.Error) {
        try {
            ParseArgs(c.Args, kTable, c.KeepUnknown);
            ADD_FAILURE() << "no error";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.Error);
        }
        return;
    }
    const ParsedArgs a = ParseArgs(c.Args, kTable, c.KeepUnknown);
    // Flattened into one string so that order and repetition count too; a switch has an empty
    // value and appears as "--raw=;".
    std::string options;
    for (const auto& [name, value] : a.Options)
        options += name + "=" + value + ";";
    EXPECT_EQ(options, c.Options);
    EXPECT_EQ(a.Operands, c.Operands);
}

// A valued option takes the next word whatever it looks like, and "--to=a=b" splits at its first
// equals sign. KeepUnknown passes unknown words on as operands, but does not let a refused option
// through.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseArgsTest,
    ::testing::Values(
        ParseCase{"OptionsAnywhere",
                  {"a", "--raw", "b", "--to", "dir"},
                  false,
                  "--raw=;--to=dir;",
                  {"a", "b"},
                  nullptr},
        ParseCase{"ValueAfterEquals", {"--to=a=b", "x"}, false, "--to=a=b;", {"x"}, nullptr},
        ParseCase{"ValueMayLookLikeAnOption", {"--to", "--raw"}, false, "--to=--raw;", {}, nullptr},
        ParseCase{
            "DashesAreOperands", {"-", "--", "-x", ""}, false, "", {"-", "--", "-x", ""}, nullptr},
        ParseCase{"UnknownOption", {"a", "--fast"}, false, "", {}, "unknown option '--fast'"},
        ParseCase{
            "SwitchWithAValueIsUnknown", {"--raw=1"}, false, "", {}, "unknown option '--raw=1'"},
        ParseCase{"MissingValue", {"a", "--to"}, false, "", {}, "--to needs a value"},
        ParseCase{"RefusedInEitherForm", {"--password=x"}, true, "", {}, "no password here"},
        ParseCase{"UnknownKeptInPlace",
                  {"--fast", "v", "--to", "d", "--fast=e", "x"},
                  true,
                  "--to=d;",
                  {"--fast", "v", "--fast=e", "x"},
                  nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ParsedArgs, TheLastValueCountsAndAllAreKept) {
    const ParsedArgs a = ParseArgs({"--to", "a", "--to=b"}, kTable);
    EXPECT_EQ(a.Value("--to"), "b");
    EXPECT_EQ(a.Values("--to"), (Strings{"a", "b"}));
    // An absent option gives an empty value, the same as one given empty; Has() tells them apart.
    EXPECT_EQ(a.Value("--raw"), "");
    EXPECT_FALSE(a.Has("--raw"));
}

// Whether Word stands in Text as a word of its own (not a part of a longer option or name).
bool mentions(const std::string& Text, std::string_view Word) {
    const auto inWord = [](char c) {
        // The cast is needed because isalnum is undefined for negative char values.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    for (auto at = Text.find(Word); at != std::string::npos; at = Text.find(Word, at + 1)) {
        const auto end = at + Word.size();
        // Looking for "--to", the hit inside "--today" is rejected for the 'd' after it, and the
        // search goes on one character further.
        if ((at == 0 || !inWord(Text[at - 1])) && (end == Text.size() || !inWord(Text[end])))
            return true;
    }
    return false;
}

// The usage text is written by hand: every option and command of the tables must be in it.
TEST(Usage, NamesEveryOptionAndCommand) {
    const std::string ftp = UsageText(UsageSection::Ftp);
    const std::string listing = UsageText(UsageSection::ParseListing);
    EXPECT_EQ(UsageText(UsageSection::All), listing + ftp);
    for (const auto& option : ParseListingOptions())
        EXPECT_TRUE(mentions(listing, option.Name)) << option.Name;
    for (const auto& option : FtpSessionOptions()) {
        // Refused options are in the table for their error message, so the usage text need not
        // name them.
        if (option.Takes != CliOption::Refused) {
            EXPECT_TRUE(mentions(ftp, option.Name)) << option.Name;
        }
    }
    for (const auto& command : FtpCommandSyntaxes()) {
        EXPECT_TRUE(mentions(ftp, command.Name)) << command.Name;
        for (const auto& option : command.Options)
            EXPECT_TRUE(mentions(ftp, option.Name)) << option.Name;
    }
}

} // namespace
