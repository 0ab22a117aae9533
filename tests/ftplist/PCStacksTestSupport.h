/*
 * Gives the listing tests one text form for parsed and expected entries, a fixed clock, and
 * helpers that run detection or feed broken input. Parsed items and Entry objects each pass
 * through their own Describe overload, and a test compares the resulting strings, so both
 * overloads must keep exactly the same layout. The fixtures set the global clock before each test
 * and clear it afterwards, which makes dates without a year come out the same on any day.
 */
#pragma once

// Shared by the Windows NT / PC-stack and NetWare tests: an entry is compared as one line of
// text, so a failure shows every field of both sides.

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseNovell.h"
#include "ftplist/IdFTPListParsePCStacks.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::pcstack_test {

// Any further kind prints as "other", so a test that must tell such kinds apart has to check
// EntryKind itself.
inline const char* KindText(TIdEntryKind Kind) {
    return Kind == ekDirectory ? "dir" : Kind == ekFile ? "file" : "other";
}

// Fields a parser family adds, as "key=value" words; empty values are left out.
inline std::string ExtraFields(const TIdFTPListItem& Item) {
    std::string out;
    // Puts a space before every word but the first, so the result has no blank at either end.
    auto add = [&out](const char* key, const std::string& value) {
        if (value.empty()) return;
        out += out.empty() ? "" : " ";
        out += key;
        out += "=";
        out += value;
    };
    add("perm", Item.PermissionText());
    // The casts are separate ifs because one item can belong to several of these types. The words
    // appear in the order of this code, and expected strings must follow it, as in "attrs=[A     ]
    // attrcol=-wa--".
    if (auto* o = dynamic_cast<const TIdOwnerFTPListItem*>(&Item)) add("owner", o->OwnerName());
    if (auto* n = dynamic_cast<const TIdNovellBaseFTPListItem*>(&Item))
        add("rights", n->RightsText);
    if (auto* u = dynamic_cast<const TIdUnixBaseFTPListItem*>(&Item)) {
        add("group", u->GroupName());
        add("target", u->LinkTarget());
        // A number is never empty text, so each Unix item prints its link count, even 0.
        add("links", std::to_string(u->LinkCount));
        add("u", u->UserPerms());
        add("g", u->GroupPerms());
        add("o", u->OtherPerms());
    }
    // The brackets make the blanks visible and keep the value from being empty, so an item with no
    // attribute set still prints attrs=[      ].
    if (auto* d = dynamic_cast<const TIdDOSBaseFTPListItem*>(&Item))
        add("attrs", "[" + d->Attributes.AsString() + "]");
    if (auto* s = dynamic_cast<const TIdSuperTCPFTPListItem*>(&Item)) add("short", s->ShortName);
    if (auto* t = dynamic_cast<const TIdDistinctTCPIPFTPListItem*>(&Item))
        add("attrcol", t->AttributeColumn);
    return out;
}

// What a test expects of one entry. An empty local name means "the same as the name".
struct Entry {
    // The last two arguments have defaults, so a table row can stop after the time.
    Entry(std::string Name, TIdEntryKind Kind, std::optional<std::int64_t> Size,
          std::string Modified, std::string Extra = {}, std::string Local = {})
        : name(std::move(Name)), kind(Kind), size(Size), modified(std::move(Modified)),
          extra(std::move(Extra)), local(std::move(Local)) {}

    std::string name;
    TIdEntryKind kind;
    std::optional<std::int64_t> size; // none: HasSize false
    std::string modified;             // ISO text, or "none" for HasModifiedTime false
    std::string extra;                // ExtraFields of the entry
    std::string local;
};

// Size and time are read only when their flags are set, so a missing value prints as "none" and
// not as 0. Tests cut the text at " mod=", so that mark must stay.
inline std::string Describe(const TIdFTPListItem& Item) {
    std::string s = "name=[" + Item.EntryName() + "] local=[" + Item.LocalName() + "] " +
                    KindText(Item.EntryKind) +
                    " size=" + (Item.HasSize ? std::to_string(Item.ByteSize) : "none") + " mod=" +
                    (Item.HasModifiedTime ? FormatIsoDateTime(Item.ModifiedTime) : "none");
    const std::string extra = ExtraFields(Item);
    if (!extra.empty()) s += " {" + extra + "}";
    return s;
}

// The expected time is used as written and must match FormatIsoDateTime to the letter,
// milliseconds included, as in 2001-01-05T15:45:00.000.
inline std::string Describe(const Entry& E) {
    std::string s = "name=[" + E.name + "] local=[" + (E.local.empty() ? E.name : E.local) + "] " +
                    KindText(E.kind) + " size=" + (E.size ? std::to_string(*E.size) : "none") +
                    " mod=" + E.modified;
    if (!E.extra.empty()) s += " {" + E.extra + "}";
    return s;
}

inline std::vector<std::string> DescribeAll(const TIdFTPListItems& Items) {
    std::vector<std::string> out;
    for (const auto& item : Items)
        out.push_back(Describe(*item));
    return out;
}

inline std::vector<std::string> DescribeAll(const std::vector<Entry>& Entries) {
    std::vector<std::string> out;
    for (const auto& e : Entries)
        out.push_back(Describe(e));
    return out;
}

// The listing as a parser of the given identifier turns it into entries.
struct LineCase {
    const char* caseName;
    const char* format;
    TStrings lines;
    std::vector<Entry> entries;
};

inline void PrintTo(const LineCase& Case, std::ostream* os) {
    *os << Case.caseName;
}

// Today is 15 December 2026, noon, for every test of these families.
class FixedClockTest : public ::testing::Test {
  protected:
    // TDateTime counts in days, so 0.5 adds twelve hours.
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    // Without this, later tests that use no such fixture would still see the fixed date.
    void TearDown() override { Clock::ClearFixed(); }
};

// TestWithParam already derives from testing::Test, so the two hooks are repeated here. Inheriting
// FixedClockTest as well would bring in a second Test base.
template <typename Param> class FixedClockParamTest : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }
};

// The entries and the parser found are dropped. The result stays empty unless detection fills it
// in.
inline std::string DetectedFormat(const TStrings& Lines, const std::string& System = {}) {
    TIdFTPListItems dir;
    std::string format;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(Lines, dir, format, parser, System, true);
    return format;
}

// Every prefix of every line, alone and together, through detection and parse: nothing may
// escape but the conversion error of an impossible date.
inline void ExpectSurvivesGarbage(TIdFTPListParseClass Parser, const TStrings& Samples) {
    // A copy, so that pieces can grow while the loop walks over Samples.
    TStrings pieces = Samples;
    for (const auto& line : Samples)
        for (std::size_t n = 0; n < line.size(); ++n)
            pieces.push_back(line.substr(0, n));
    // The answer of AcceptsListing is ignored, so the parser also has to cope with lines it would
    // refuse. That call stands outside the try, so even a conversion error from it fails the test.
    auto run = [Parser](const TStrings& listing) {
        Parser->AcceptsListing(listing, "", true);
        TIdFTPListItems dir;
        try {
            Parser->ParseEntries(listing, dir);
        } catch (const EConvertError&) {}
    };
    for (const auto& piece : pieces)
        run({piece});
    run(Samples);
    run({});
}

inline const TStrings& GarbageLines() {
    // Built once and shared. Among the lines are numbers too large for 64 bits, bytes above 0x7F
    // that are negative where char is signed, and very long runs of a single character.
    static const TStrings lines = {
        "",
        " ",
        "\t",
        "[",
        "]",
        "] ",
        "[]",
        "d [",
        "d [RWCEAFMS]",
        "d [RWCEAFMS] ",
        "d [RWCEAFMS]  ",
        "-",
        "<DIR>",
        "<dir>",
        "DIR",
        "0 DIR",
        "01-05-21",
        "01-05-21  ",
        "2001",
        "2001-",
        "12:00",
        "a/",
        "a/ 12:00",
        "/",
        "\\",
        "#",
        ":",
        "x:",
        "\xff\xfe\x80 \x01",
        "99999999999999999999999 <DIR> Jan 99999999999 99999999999 12:00",
        "1 2 3 4 5 6 7 8 9 10 AM",
        "- [RWCEAFMS] a 1 Jan 1 1:",
        "-rwxrwxrwx",
        "-rwxrwxrwx ",
        "-rwxrwxrwx 1 a b 1 Jan 1, 2000 1:00 PM",
        std::string(5000, ' ') + "x",
        std::string(4000, 'a'),
        [] {
            // Makes one line of 400 directory entries, 5600 characters long, for layouts such as
            // KA9Q that put several entries on a line.
            std::string s;
            for (int i = 0; i < 400; ++i)
                s += "a/ 1:00 1/1/1 ";
            return s;
        }(),
    };
    return lines;
}

} // namespace quillon::pcstack_test
