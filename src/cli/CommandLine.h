#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::cli {

// A command line that cannot run: exit 2 with the reason and UsageHint.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One option a command line takes.
struct CliOption {
    enum Kind { Switch, Valued, Refused };
    std::string_view Name; // "--port"
    Kind Takes = Switch;
    std::string_view Refusal = {}; // Refused: the reason, told in place of taking it
};

// What a command line gave: its options in the order given, and the other words.
struct ParsedArgs {
    std::vector<std::pair<std::string, std::string>> Options; // name, value ("" for a switch)
    std::vector<std::string> Operands;

    bool Has(std::string_view Name) const;
    // The value given last; empty when none was given.
    std::string Value(std::string_view Name) const;
    // Every value given, in order, for an option that may be repeated.
    std::vector<std::string> Values(std::string_view Name) const;
};

// Splits Args by Table. An option is a word that starts with "--" and is longer than that: a
// switch as "--name", an option with a value as "--name VALUE" or "--name=VALUE". Every other
// word is an operand, "-" and "--" among them (remote names may start with a dash). An unknown
// option is a UsageError, unless KeepUnknown: then it stays among the operands, in its place,
// for a later parse by another table.
ParsedArgs ParseArgs(const std::vector<std::string>& Args, const std::vector<CliOption>& Table,
                     bool KeepUnknown = false);

// The usage text: of parse-listing, of the FTP commands, or the whole of it (--help).
enum class UsageSection { ParseListing, Ftp, All };
std::string UsageText(UsageSection Section);

// The line after a usage error's reason, in place of the whole usage text.
inline constexpr std::string_view UsageHint = "Try 'quillon-cli --help'.\n";

// "quillon-cli (Quillon) 0.1" and a newline: --version.
std::string VersionText();

} // namespace quillon::cli
