#pragma once

// Shared by the IBM mainframe listing tests: a fixed clock, parsing through the registry, and a
// one-line description of an entry so a table row reads like the entry it expects.

#include "ftplist/IdFTPList.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quillon::mainframe_test {

// 15 December 2026, noon: the day every table is written against.
class FixedClockTest : public ::testing::Test {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }
};

template <typename Param> class FixedClockParamTest : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }
};

// "2003-01-29 13:21:00", or "2003-01-29" at midnight.
inline std::string When(TDateTime Value) {
    DateParts d;
    TimeParts t;
    DecodeDateTime(Value, d, t);
    char buf[64];
    if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.msec == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                      t.hour, t.minute, t.second);
    return buf;
}

// "NAME dir size=- mod=2003-04-09": what every entry has.
inline std::string Head(const TIdFTPListItem& Item) {
    std::string s = Item.EntryName();
    s += Item.EntryKind == ekDirectory ? " dir" : Item.EntryKind == ekFile ? " file" : " other";
    s += " size=" + (Item.HasSize ? std::to_string(Item.ByteSize) : std::string("-"));
    s += " mod=" + (Item.HasModifiedTime ? When(Item.ModifiedTime) : std::string("-"));
    return s;
}

inline TIdFTPListParseClass ParserById(std::string_view FormatId) {
    return ListParserRegistry().FindParserById(FormatId);
}

// The whole listing through one parser, as a client that names the format does.
inline void ParseAs(std::string_view FormatId, const TStrings& Lines, TIdFTPListItems& Dir) {
    TIdFTPListParseClass parser = ParserById(FormatId);
    ASSERT_NE(parser, nullptr) << FormatId;
    parser->ParseEntries(Lines, Dir);
}

template <typename Describe>
std::vector<std::string> DescribeAll(const TIdFTPListItems& Dir, Describe describe) {
    std::vector<std::string> out;
    for (const auto& item : Dir)
        out.push_back(describe(*item));
    return out;
}

// The format detection picks for a detailed listing ("" when none accepts).
inline std::string DetectedFormat(const TStrings& Lines, const std::string& System = {}) {
    TIdFTPListItems dir;
    std::string formatId;
    TIdFTPListParseClass parser = nullptr;
    DetectAndParseDirListing(Lines, dir, formatId, parser, System, true);
    return formatId;
}

// One row of a parser table: lines parsed as FormatId give the described entries.
struct LineCase {
    std::string name;
    std::string formatId;
    TStrings lines;
    std::vector<std::string> expected;
};
inline void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// gtest parameter names from the case names of a table.
struct CaseName {
    template <typename Info> std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

} // namespace quillon::mainframe_test
