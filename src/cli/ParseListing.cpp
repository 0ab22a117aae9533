#include "cli/ParseListing.h"

#include "cli/CommandLine.h"
#include "cli/Json.h"
#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseUnix.h"
#include "ftplist/IdFTPListReader.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

namespace quillon::cli {

std::string OneLine(std::string_view Text) {
    std::string out;
    std::size_t start = 0;
    while (start <= Text.size()) {
        auto end = Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = Text.size();
        std::string_view line = Text.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty()) {
            // "Socket Error # 111" over "Connection refused" reads as one statement with a colon.
            if (!out.empty())
                out += std::string_view(".:;,!?").find(out.back()) != std::string_view::npos ||
                               line.front() == '('
                           ? " "
                           : ": ";
            AppendEscapedControls(out, line);
        }
        start = end + 1;
    }
    return out;
}

std::string_view EntryKindName(TIdEntryKind Kind) {
    switch (Kind) {
    case ekDirectory:
        return "dir";
    case ekFile:
        return "file";
    case ekSymbolicLink:
        return "symlink";
    case ekSymbolicLinkDir:
        return "symlink-dir";
    case ekBlockDevice:
        return "block";
    case ekCharDevice:
        return "char";
    case ekFifo:
        return "fifo";
    case ekSocket:
        return "socket";
    }
    // A value that matches no case above reads as a plain file.
    return "file";
}

namespace {

// A names-only listing gives no sizes or dates, yet its entries keep the defaults that claim both.
bool isNamesOnlyFormat(std::string_view FormatId) {
    return FormatId == "NLIST";
}

} // namespace

// The quotes are part of the result, so callers append it as it stands and must not pass it
// through AppendJsonString.
std::string_view PrecisionJson(TIdTimePrecision Precision) {
    switch (Precision) {
    case tpDay:
        return "\"day\"";
    case tpMinute:
        return "\"minute\"";
    case tpSecond:
        return "\"second\"";
    case tpUnstated:
        break;
    }
    return "null";
}

bool EntryHasSize(const TIdFTPListItem& Item, std::string_view FormatId) {
    return Item.HasSize && !isNamesOnlyFormat(FormatId);
}

bool EntryHasModifiedTime(const TIdFTPListItem& Item, std::string_view FormatId) {
    // The zero date is what an entry holds when its line named none.
    return Item.HasModifiedTime && Item.ModifiedTime != 0 && !isNamesOnlyFormat(FormatId);
}

// The keys from "name" to "target" appear for every entry, with null or an empty string where
// there is nothing to tell. "owner" and "group" depend on the class of the item and are left out
// entirely when it has no such field.
void AppendEntryJson(std::string& Out, const TIdFTPListItem& Item, std::string_view FormatId) {
    Out += '{';
    AppendJsonMember(Out, "name", Item.EntryName());
    Out += ", ";
    AppendJsonMember(Out, "local_name", Item.LocalName());
    Out += ", \"kind\": \"";
    Out += EntryKindName(Item.EntryKind);
    Out += "\", \"size\": ";
    Out += EntryHasSize(Item, FormatId) ? std::to_string(Item.ByteSize) : "null";
    Out += ", \"modified\": ";
    if (EntryHasModifiedTime(Item, FormatId))
        AppendJsonString(Out, FormatIsoDateTime(Item.ModifiedTime));
    else
        Out += "null";
    Out += ", \"precision\": ";
    // Tied to the same test as "modified", so a time shown as null never comes with a precision.
    Out += EntryHasModifiedTime(Item, FormatId) ? PrecisionJson(Item.ModifiedPrecision) : "null";
    Out += ", \"modified_utc\": ";
    // Judged by its own value alone; neither the format nor HasModifiedTime plays a part here.
    if (Item.ModifiedTimeUtc != 0)
        AppendJsonString(Out, FormatIsoDateTime(Item.ModifiedTimeUtc));
    else
        Out += "null";
    Out += ", ";
    AppendJsonMember(Out, "permissions", Item.PermissionText());
    Out += ", ";
    // Null for items of other classes, which then get a null target and no group.
    const auto* unixItem = dynamic_cast<const TIdUnixBaseFTPListItem*>(&Item);
    if (unixItem && !unixItem->LinkTarget().empty())
        AppendJsonMember(Out, "target", unixItem->LinkTarget());
    else
        Out += "\"target\": null";
    if (const auto* owned = dynamic_cast<const TIdOwnerFTPListItem*>(&Item)) {
        Out += ", ";
        AppendJsonMember(Out, "owner", owned->OwnerName());
    }
    if (unixItem) {
        Out += ", ";
        AppendJsonMember(Out, "group", unixItem->GroupName());
    }
    Out += '}';
}

std::string ListingJson(std::string_view FormatId, const TIdFTPListItems& Dir) {
    std::string out = "{\"format\": ";
    AppendJsonString(out, FormatId);
    out += ", \"entries\": [";
    bool first = true;
    for (const auto& item : Dir) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        AppendEntryJson(out, *item, FormatId);
    }
    // An empty listing closes on the same line as "entries": []}, while otherwise the bracket goes
    // on a line of its own after the last entry.
    out += first ? "]}\n" : "\n]}\n";
    return out;
}

namespace {

bool parseDay(const std::string& text, TDateTime& day) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The extra %c catches trailing text: "2024-05-01" converts three fields and passes,
    // "2024-05-01x" converts four and is refused. TryEncodeDate then decides on the three numbers.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    return TryEncodeDate(y, m, d, day);
}

void writeAll(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Runs after the JSON has been written and reports on standard error only, so the output stays
// parseable. An error message takes precedence over an unrecognised format.
int finish(const std::string& Error, bool Recognised) {
    if (!Error.empty()) {
        std::cerr << OneLine(Error) << "\n";
        return 1;
    }
    if (!Recognised) {
        std::cerr << "no listing format recognised\n";
        return 1;
    }
    return 0;
}

} // namespace

const std::vector<CliOption>& ParseListingOptions() {
    using O = CliOption;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CliOption> options{
        {"--system", O::Valued}, {"--names-only"}, {"--format", O::Valued},
        {"--today", O::Valued},  {"--count"},
    };
    return options;
}

int RunParseListing(const std::vector<std::string>& Args) {
    std::string system, format, file;
    bool namesOnly = false, formatGiven = false, countOnly = false, fileGiven = false;
    try {
        const ParsedArgs a = ParseArgs(Args, ParseListingOptions());
        if (a.Operands.size() > 1) throw UsageError("only one listing file");
        // "-" is the standard input; a file whose name starts with a dash is "./-name".
        for (const auto& operand : a.Operands)
            if (operand.size() > 1 && operand[0] == '-')
                throw UsageError("unknown option '" + operand + "'");
        system = a.Value("--system");
        namesOnly = a.Has("--names-only");
        formatGiven = a.Has("--format");
        format = a.Value("--format");
        countOnly = a.Has("--count");
        fileGiven = !a.Operands.empty();
        if (fileGiven) file = a.Operands[0];
        if (a.Has("--today")) {
            TDateTime today;
            if (!parseDay(a.Value("--today"), today)) throw UsageError("--today needs YYYY-MM-DD");
            // Set before the reader below exists, and nothing in this function sets it back.
            Clock::SetFixed(today);
        }
        // Tests formatGiven rather than the text, so an empty --format value is looked up like any
        // other.
        if (formatGiven && !ListParserRegistry().FindParserById(format))
            throw UsageError("unknown listing format \"" + format + "\"");
    } catch (const UsageError& e) {
        std::cerr << "quillon-cli parse-listing: " << e.what() << "\n" << UsageHint;
        return 2;
    }

    std::ifstream in;
    if (fileGiven && file != "-") {
        in.open(file, std::ios::binary);
        if (!in) {
            std::cerr << "quillon-cli parse-listing: cannot read " << file << "\n";
            return 2;
        }
    }
    // The file stream is open only for a named file, so both "-" and no operand read standard
    // input.
    std::istream& source = in.is_open() ? static_cast<std::istream&>(in) : std::cin;
    // Reads the listing a piece at a time into Take; false when reading failed.
    auto readPieces = [&source](const std::function<void(std::string_view)>& Take) {
        // This 1 MiB buffer is reused for every read, so the view given to Take holds good only
        // during that call.
        std::string piece(std::size_t(1) << 20, '\0');
        for (;;) {
            source.read(piece.data(), std::streamsize(piece.size()));
            // The last read usually comes up short and sets the fail state although it delivered
            // bytes, so they are handed on before the stream is tested. After that, bad() tells a
            // read failure from a plain end of input.
            if (source.gcount() > 0) Take({piece.data(), std::size_t(source.gcount())});
            if (!source) return !source.bad();
        }
    };
    auto cannotRead = [&] {
        std::cerr << "quillon-cli parse-listing: cannot read " << (fileGiven ? file : "-") << "\n";
        return 2;
    };

    // One reader for the count and the entries, so both name the same format. A count keeps
    // no entries: every block of them is dropped once counted.
    TIdFTPListItems dir;
    std::size_t counted = 0;
    if (countOnly)
        dir.HandOffEvery(
            TIdFTPListReader::DefaultBlockLines,
            [&counted](const TIdFTPListItems& Block) { counted += std::size_t(Block.Count()); });
    TIdFTPListReader reader(dir, formatGiven ? format : std::string(), system, !namesOnly);
    std::string error;
    bool recognised = true;
    try {
        // A failed read returns 2 before anything is written to standard output. An exception from
        // the reader is kept instead, so the output still appears and finish() reports the message
        // with exit code 1.
        if (!readPieces([&reader](std::string_view Piece) { reader.Add(Piece); }))
            return cannotRead();
        recognised = reader.Finish();
    } catch (const std::exception& e) {
        error = e.what(); // the entries made so far still show
    }

    if (countOnly) {
        dir.Finish();
        std::string out = "{\"format\": ";
        AppendJsonString(out, reader.FormatId());
        // Adds what dir still holds to what the hand-off counted, so entries of a last, short
        // block are not lost.
        out += ", \"count\": " + std::to_string(counted + std::size_t(dir.Count())) + "}\n";
        writeAll(out);
    } else {
        writeAll(ListingJson(reader.FormatId(), dir));
    }
    // After an exception recognised is still true, but finish() looks at the error first.
    return finish(error, recognised && !reader.FormatId().empty());
}

} // namespace quillon::cli
