/*
 * Turns parsed listing entries into maps of strings and compares them with what a test case spells
 * out. DetectAndParse sends the lines of a case through detection and returns the identifier
 * found. ExpectEntries then checks the number of entries and has Pick reduce the map that
 * EntryFields builds for each one to the expected keys. The fixtures fix the clock before each
 * test and release it after, so dates that lack a year read the same on every run.
 */
#pragma once

// Shared by the tests of the MPE/iX, AS/400, GCOS and managed-file-transfer parsers: an entry is
// compared as a map of the fields a case names, so a failure prints both sides.

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseAS400.h"
#include "ftplist/IdFTPListParseGCOS.h"
#include "ftplist/IdFTPListParseMPiX.h"
#include "ftplist/IdFTPListParseSterComm.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillon::bizlist {

using Fields = std::map<std::string, std::string>;

struct ListingCase {
    const char* Name;
    TStrings Lines;
    std::vector<Fields> Entries;
};

inline std::ostream& operator<<(std::ostream& os, const ListingCase& c) {
    return os << c.Name;
}

// Used as the name generator of a parameterised suite, so gtest's rules for test names apply to
// ListingCase::Name.
inline std::string CaseName(const testing::TestParamInfo<ListingCase>& info) {
    return info.param.Name;
}

// Writes the common fields first, then probes the entry's class with dynamic_cast. A key such as
// "owner" or "limit" therefore exists only when the entry has the matching type, and naming it in
// a case also tests that type.
inline Fields EntryFields(const TIdFTPListItem& e) {
    Fields f;
    f["name"] = e.EntryName();
    f["local"] = e.LocalName();
    f["kind"] = e.EntryKind == ekDirectory ? "dir" : e.EntryKind == ekFile ? "file" : "other";
    f["size"] = std::to_string(e.ByteSize);
    f["hasSize"] = e.HasSize ? "yes" : "no";
    // Written even when no time was read; an unset time prints as 1899-12-30T00:00:00.000. The
    // separate "hasTime" key tells that apart from a real date.
    f["time"] = FormatIsoDateTime(e.ModifiedTime);
    f["hasTime"] = e.HasModifiedTime ? "yes" : "no";
    f["perm"] = e.PermissionText();
    if (auto* o = dynamic_cast<const TIdOwnerFTPListItem*>(&e)) f["owner"] = o->OwnerName();
    if (auto* p = dynamic_cast<const TIdUnixPermFTPListItem*>(&e))
        f["perms"] = p->UserPerms() + "|" + p->GroupPerms() + "|" + p->OtherPerms();
    if (auto* r = dynamic_cast<const TIdRecFTPListItem*>(&e)) {
        f["recfm"] = r->RecordFormat;
        f["records"] = std::to_string(r->RecordCount);
    }
    if (auto* m = dynamic_cast<const TIdMPiXFTPListItem*>(&e))
        f["limit"] = std::to_string(m->RecordLimit);
    if (auto* s = dynamic_cast<const TIdSterCommEntUxFTPListItem*>(&e)) {
        f["flags"] = s->FlagText;
        f["indicator"] = s->IndicatorText;
    }
    if (auto* x = dynamic_cast<const TIdSterCommExpOS390FTPListItem*>(&e)) {
        f["recfm"] = x->RecordFormat;
        f["lrecl"] = std::to_string(x->RecordLength);
        f["blksize"] = std::to_string(x->BlockLength);
    }
    return f;
}

// The fields of Entry that Expected names, for a whole-map comparison.
inline Fields Pick(const TIdFTPListItem& Entry, const Fields& Expected) {
    const Fields all = EntryFields(Entry);
    Fields picked;
    for (const auto& [key, value] : Expected) {
        auto it = all.find(key);
        // A key that the entry lacks gets a text that differs from the expected value, so a
        // misspelt key or a wrong entry class fails instead of being passed over.
        picked[key] = it == all.end() ? "<no such field>" : it->second;
    }
    return picked;
}

inline void ExpectEntries(const TIdFTPListItems& Dir, const std::vector<Fields>& Expected) {
    // Guards the index into Expected below. A failed ASSERT leaves only this helper, and the
    // calling test goes on after it.
    ASSERT_EQ(Dir.Count(), int(Expected.size()));
    for (int i = 0; i < Dir.Count(); ++i)
        EXPECT_EQ(Pick(Dir[i], Expected[std::size_t(i)]), Expected[std::size_t(i)])
            << "entry " << i << ": " << Dir[i].RawLine;
}

// Today is 2026-12-15 at noon in every test of these parsers.
class FixedClockTest : public testing::Test {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }
};

class FixedClockCaseTest : public testing::TestWithParam<ListingCase> {
  protected:
    void SetUp() override { Clock::SetFixed(EncodeDate(2026, 12, 15) + 0.5); }
    void TearDown() override { Clock::ClearFixed(); }

    // Detection and parse through the registry, as the client does it.
    static std::string DetectAndParse(const TStrings& Lines, TIdFTPListItems& Dir) {
        // The identifier is returned rather than checked, so each test has to compare it itself.
        std::string id;
        TIdFTPListParseClass parser = nullptr;
        DetectAndParseDirListing(Lines, Dir, id, parser, "", true);
        return id;
    }
};

} // namespace quillon::bizlist
