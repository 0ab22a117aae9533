#pragma once

// Shared by the VMS, minicomputer and embedded-system listing tests: entries are compared as
// maps of field texts, so a table row names only the fields it is about and a failure prints
// both sides.

#include "ftplist/IdFTPList.h"
#include "ftplist/IdFTPListParseEmbedded.h"
#include "ftplist/IdFTPListParseVMS.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillon::testing {

using Fields = std::map<std::string, std::string>;

inline std::string KindText(TIdEntryKind Kind) {
    switch (Kind) {
    case ekDirectory:
        return "dir";
    case ekFile:
        return "file";
    case ekSymbolicLink:
        return "link";
    default:
        return "other";
    }
}

// Every field of the entry as text; "-" marks a size or time the entry says it does not know.
inline Fields Describe(const TIdFTPListItem& E) {
    Fields f{
        {"name", E.EntryName()},
        {"local", E.LocalName()},
        {"raw", E.RawLine},
        {"kind", KindText(E.EntryKind)},
        {"size", E.HasSize ? std::to_string(E.ByteSize) : "-"},
        {"mtime", E.HasModifiedTime ? FormatIsoDateTime(E.ModifiedTime) : "-"},
        {"perm", E.PermissionText()},
        {"precision", E.ModifiedPrecision == tpDay      ? "day"
                      : E.ModifiedPrecision == tpMinute ? "minute"
                      : E.ModifiedPrecision == tpSecond ? "second"
                                                        : "-"},
    };
    if (auto* v = dynamic_cast<const TIdVMSFTPListItem*>(&E)) {
        f["group"] = v->GroupName;
        f["owner"] = v->OwnerName();
        f["rights"] =
            v->SystemRights + "|" + v->OwnerRights + "|" + v->GroupRights + "|" + v->WorldRights;
        f["blocks"] = std::to_string(v->BlockCount);
        f["blocklen"] = std::to_string(v->BlockLength);
        f["version"] = std::to_string(v->FileVersion);
    }
    if (auto* t = dynamic_cast<const TIdTandemGuardianFTPListItem*>(&E)) {
        f["group"] = t->GroupName;
        f["owner"] = t->OwnerName();
        f["code"] = std::to_string(t->FileCode);
        f["access"] = t->AccessText;
    }
    if (auto* t = dynamic_cast<const TIdTSXPlusFTPListItem*>(&E))
        f["blocks"] = std::to_string(t->BlockCount);
    if (auto* t = dynamic_cast<const TIdTOPS20FTPListItem*>(&E))
        f["ctime"] = FormatIsoDateTime(t->CreationTime);
    if (auto* s = dynamic_cast<const TIdStratusVOSFTPListItem*>(&E)) {
        f["access"] = s->AccessCode;
        f["blocks"] = std::to_string(s->BlockCount);
        f["format"] = s->FileFormat;
        f["target"] = s->LinkTarget;
    }
    if (auto* x = dynamic_cast<const TIdXecomMicroRTOSTPListItem*>(&E)) {
        f["start"] = std::to_string(x->MemoryStart);
        f["end"] = std::to_string(x->MemoryEnd);
    }
    if (auto* o = dynamic_cast<const TIdMicrowareOS9FTPListItem*>(&E)) {
        f["owner"] = o->OwnerName();
        f["misc"] = o->MiscAttributes;
        f["public"] = o->PublicAccess;
        f["owneraccess"] = o->OwnerAccess;
        f["sector"] = std::to_string(o->SectorNumber);
    }
    return f;
}

// The fields of Actual that Expected names; a field the entry lacks reads "<missing>".
inline Fields Pick(const Fields& Actual, const Fields& Expected) {
    Fields picked;
    for (const auto& [key, value] : Expected) {
        (void)value;
        auto it = Actual.find(key);
        picked[key] = it == Actual.end() ? "<missing>" : it->second;
    }
    return picked;
}

inline void ExpectEntries(const TIdFTPListItems& Dir, const std::vector<Fields>& Expected) {
    ASSERT_EQ(Dir.Count(), int(Expected.size()));
    for (int i = 0; i < Dir.Count(); ++i)
        EXPECT_EQ(Pick(Describe(Dir[i]), Expected[std::size_t(i)]), Expected[std::size_t(i)])
            << "entry " << i;
}

// A parse case: whole-listing parse by one parser, entries compared field by field.
struct ParseCase {
    std::string name;
    TIdFTPListParseClass parser;
    std::vector<std::string> lines;
    std::vector<Fields> expected;
};

inline void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Detection case through the registry.
struct DetectCase {
    std::string name;
    std::vector<std::string> lines;
    std::string system;
    bool details;
    std::string expected; // FormatId
    bool negate = false;  // true: the listing must NOT be given this FormatId
};

inline void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

// The clock is fixed at 2026-12-15 noon for every parse.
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

inline std::string CaseName(const std::string& Name) {
    std::string out;
    bool upper = true;
    for (char c : Name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

} // namespace quillon::testing
