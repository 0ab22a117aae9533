// MVS data sets, partitioned data-set members, JES job queues and MUSIC/SP.
#include "MainframeTestSupport.h"

#include "ftplist/IdFTPListParseMVS.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quillon {
namespace {

using namespace mainframe_test;

// Parsing, detection and header cases all use this heading, so a change here touches all three;
// variants of it are written out in the cases that need them.
constexpr const char* DataSetHeader =
    "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname";
constexpr const char* MemberHeader =
    " Name     VV.MM   Created       Changed      Size  Init   Mod   Id";
constexpr const char* LoadModuleHeader =
    " Name      Size     TTR   Alias-of AC --------- Attributes --------- Amode Rmode";
// The spacing is part of the heading: a reject case below has the same five titles with single
// blanks and must not be detected as this format.
constexpr const char* Jes2Header = "JOBNAME  JOBID    OWNER    STATUS CLASS";
constexpr const char* MusicHeader =
    "File name     RlenRf  Size  Read     Write    By       Attrbs #Recs";

// Turns an entry into one line of text, so that a listing can be compared as a list of strings and
// a mismatch shows the whole entry. Head supplies the part shared by the formats: name, kind, size
// and time. The casts then add what the concrete type holds. An entry of another type keeps just
// the head, which is what the member cases expect, as in "MEMBER2 file size=- mod=-".
std::string Describe(const TIdFTPListItem& Item) {
    std::string s = Head(Item);
    // dynamic_cast also succeeds on a derived type, so a type deriving from one tested in this
    // chain must get its test earlier, or its own fields would not be printed.
    if (const auto* e = dynamic_cast<const TIdMVSFTPListItem*>(&Item)) {
        // The expected strings in the cases follow this order and spelling, down to the blank
        // before each label. An empty text prints as nothing after its equals sign, an unset
        // number as 0.
        s += " vol=" + e->VolumeSerial + " unit=" + e->DeviceUnit +
             " ext=" + std::to_string(e->ExtentCount) + " used=" + std::to_string(e->TracksUsed) +
             " recfm=" + e->RecordFormat + " lrecl=" + std::to_string(e->RecordLength) +
             " blksz=" + std::to_string(e->BlockLength) + " dsorg=" + e->DataSetOrg;
        // Printed when set and left out otherwise, so a case for an ordinary data set also fails
        // if the flag is set by mistake.
        if (e->IsMigrated) s += " migrated";
    } else if (const auto* j = dynamic_cast<const TIdMVSJESFTPListItem*>(&Item)) {
        // The state is printed as its enum number, so the expected texts depend on the order of
        // the enumerators: none is 0, input 1, held 2, active 3 and output 4.
        s += " owner=" + j->OwnerName() + " state=" + std::to_string(int(j->JobState)) +
             " spool=" + std::to_string(j->SpoolFileCount);
    } else if (const auto* j2 = dynamic_cast<const TIdMVSJESIntF2FTPListItem*>(&Item)) {
        s += " owner=" + j2->OwnerName() + " state=" + std::to_string(int(j2->JobState)) +
             " spool=" + std::to_string(j2->SpoolFileCount) + " details=";
        // Brackets keep the detail lines apart and make an empty one visible: the blank last line
        // of a job's details comes out as [].
        for (const auto& d : j2->DetailLines)
            s += "[" + d + "]";
    } else if (const auto* m = dynamic_cast<const TIdMusicFTPListItem*>(&Item)) {
        s += " recfm=" + m->RecordFormat + " lrecl=" + std::to_string(m->RecordLength) +
             " recs=" + std::to_string(m->RecordCount) + " owner=" + m->OwnerName;
    }
    return s;
}

class MVSListingTable : public FixedClockParamTest<LineCase> {};

// Runs the parser named by formatId and not the detection. Comparing two lists checks the number
// and order of the entries too, so a header, blank or rule line that made an entry would show up
// as an extra string.
TEST_P(MVSListingTable, ParsesEachLineIntoTheExpectedEntry) {
    const LineCase& c = GetParam();
    TIdFTPListItems dir;
    ParseAs(c.formatId, c.lines, dir);
    EXPECT_EQ(DescribeAll(dir, Describe), c.expected);
    // An entry must also keep the line it came from, which the described text does not show. For
    // an empty listing the loop has nothing to check.
    for (const auto& item : dir)
        EXPECT_FALSE(item->RawLine.empty());
}

// These format names serve twice: they choose the parser in the line cases and are the answers
// expected from detection.
const char* const MVS = "MVS";
// A member's time is that of its change and not of its creation: 2003/01/29 13:21 is taken and
// 2002/04/16 is not. MEMBER3 does list a change date, but its row stops two columns short, without
// Mod and Id, and is expected to have no time.
const char* const PDS = "MVS:  Partitioned Data Set";
// This format has no heading. The entry is named by the job id, and the first column becomes its
// owner. The spool count is 0 when it is a dash or missing. An unknown status word such as Output
// leaves state 0 and keeps the entry.
const char* const JES1 = "MVS:  JES Queue Interface 1";
// The owner has a column of its own here, and dashes in it mean no owner. Blank lines between jobs
// are skipped, but after a line of dashes the lines that follow, even an empty one, are added to
// the details of the last job. With no job before them they are dropped.
const char* const JES2 = "MVS:  JES Queue Interface 2";
// The size column counts units of 1024 bytes: 4 gives 4096, and 3000000 gives 3072000000, which is
// above 2^31 and needs 64-bit arithmetic. Record length and format share a column, so 80F is split
// into 80 and F, 255<V> into 255 and V, and 0DIR marks a directory. The second of the two dates is
// used, together with the time after it.
const char* const MUSIC = "MUSIC/SP";

// Data-set rows give no size in bytes, so the size stays "-". Among the Dsorg values PO in
// capitals makes a directory, while PO-E and po stay files. A block size may touch the next
// column, so 327600PO must be read as 327600 and PO. Migrated, in either spelling, leaves a name
// with empty and zero columns. The referred date may be missing: **NONE** gives no date, and the
// other columns are still read.
INSTANTIATE_TEST_SUITE_P(
    Lines, MVSListingTable,
    ::testing::Values(
        // ---- data sets
        LineCase{"DataSetLineFillsEveryColumn",
                 MVS,
                 {DataSetHeader,
                  "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.JCL.CNTL"},
                 {"USER.JCL.CNTL file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS"}},
        LineCase{"OnlyDsorgPOIsADirectory",
                 MVS,
                 {DataSetHeader, "WORK01 3390   2003/04/09  1   15  FB      80 27920  PO  USER.SRC",
                  "WORK01 3390   2003/04/09  1    1  U    6144  6144  PO-E  USER.LOADE",
                  "WORK01 3390   2003/04/09  1    1  FB     80  3120  po  USER.LOWER"},
                 {"USER.SRC dir size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 recfm=FB "
                  "lrecl=80 blksz=27920 dsorg=PO",
                  "USER.LOADE file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=1 "
                  "recfm=U lrecl=6144 blksz=6144 dsorg=PO-E",
                  "USER.LOWER file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=1 "
                  "recfm=FB lrecl=80 blksz=3120 dsorg=po"}},
        LineCase{"TabSeparatedDataSetLine",
                 MVS,
                 {"Volume\tUnit\tReferred\tExt\tUsed\tRecfm\tLrecl\tBlkSz\tDsorg\tDsname",
                  "WORK01\t3390\t2003/04/09\t1\t15\tFB\t80\t27920\tPS\tUSER.JCL.CNTL"},
                 {"USER.JCL.CNTL file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS"}},
        LineCase{"BlockSizeRunIntoTheDsorg",
                 MVS,
                 {DataSetHeader, "WORK01 3390   2003/04/09  1   15  FB   80 327600PO  USER.SRC"},
                 {"USER.SRC dir size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 recfm=FB "
                  "lrecl=80 blksz=327600 dsorg=PO"}},
        LineCase{"MigratedDataSetsKeepOnlyTheirNames",
                 MVS,
                 {DataSetHeader,
                  "Migrated                                                USER.OLD.DATA",
                  "MIGRATED                                                USER.OLDER.DATA"},
                 {"USER.OLD.DATA file size=- mod=- vol= unit= ext=0 used=0 recfm= lrecl=0 blksz=0 "
                  "dsorg= migrated",
                  "USER.OLDER.DATA file size=- mod=- vol= unit= ext=0 used=0 recfm= lrecl=0 "
                  "blksz=0 dsorg= migrated"}},
        LineCase{
            "PseudoDirectoryLinesAreDirectories",
            MVS,
            {DataSetHeader, "Pseudo Directory                                        USER.SUB"},
            {"USER.SUB dir size=- mod=- vol= unit= ext=0 used=0 recfm= lrecl=0 blksz=0 "
             "dsorg="}},
        LineCase{"ErrorLineYieldsOnlyTheName",
                 MVS,
                 {DataSetHeader, "Error determining attributes                            USER.X"},
                 {"USER.X file size=- mod=- vol= unit= ext=0 used=0 recfm= lrecl=0 blksz=0 "
                  "dsorg="}},
        LineCase{
            "QuotedNameLosesItsQuotes",
            MVS,
            {DataSetHeader, "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  'USER.DATA'"},
            {"USER.DATA file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
             "recfm=FB lrecl=80 blksz=27920 dsorg=PS"}},
        LineCase{"LineWithoutSpacesIsAllName",
                 MVS,
                 {DataSetHeader, "USER.NOSPACE"},
                 {"USER.NOSPACE file size=- mod=- vol=USER.NOSPACE unit= ext=0 used=0 recfm= "
                  "lrecl=0 blksz=0 dsorg="}},
        LineCase{"BlankPaddedLineKeepsItsName",
                 MVS,
                 {DataSetHeader,
                  "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.PADDED     "},
                 {"USER.PADDED file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS"}},
        LineCase{"ReferredDatesInEveryOrder",
                 MVS,
                 {DataSetHeader, "WORK01 3390   04/09/03  1   15  FB      80 27920  PS  USER.MDY",
                  "WORK01 3390   99/04/09  1   15  FB      80 27920  PS  USER.YMD"},
                 {"USER.MDY file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS",
                  "USER.YMD file size=- mod=1999-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS"}},
        LineCase{"NeverReferencedDataSetHasNoDate",
                 MVS,
                 {DataSetHeader, "WORK01 3390  **NONE**    1   15  FB      80 27920  PS  USER.NEW"},
                 {"USER.NEW file size=- mod=- vol=WORK01 unit=3390 ext=1 used=15 recfm=FB "
                  "lrecl=80 blksz=27920 dsorg=PS"}},
        LineCase{"HeaderBlankAndRuleLinesMakeNoEntries",
                 MVS,
                 {"", "--------", DataSetHeader, "",
                  "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.A", "  ",
                  "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.B"},
                 {"USER.A file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS",
                  "USER.B file size=- mod=2003-04-09 vol=WORK01 unit=3390 ext=1 used=15 "
                  "recfm=FB lrecl=80 blksz=27920 dsorg=PS"}},
        // ---- partitioned data set members
        LineCase{
            "MemberWithStatisticsHasItsChangeDate",
            PDS,
            {MemberHeader, "MEMBER1    01.03 2002/04/16 2003/01/29 13:21    26    26     0 USER01"},
            {"MEMBER1 file size=- mod=2003-01-29 13:21:00"}},
        LineCase{
            "MemberWithoutStatisticsHasOnlyAName",
            PDS,
            {MemberHeader, "MEMBER2", "MEMBER3    01.03 2002/04/16 2003/01/29 13:21    26    26"},
            {"MEMBER2 file size=- mod=-", "MEMBER3 file size=- mod=-"}},
        LineCase{"LoadModuleMembersHaveNoDate",
                 PDS,
                 {LoadModuleHeader,
                  "IEFBR14   000008   00000F            00  FO             RN RU      31    ANY"},
                 {"IEFBR14 file size=- mod=-"}},
        // ---- JES, interface level 1
        LineCase{"JobLineGivesOwnerIdStateAndSpoolFiles",
                 JES1,
                 {"USER01A  JOB01234  OUTPUT   3 Spool Files",
                  "USER01B  JOB01235  ACTIVE   - Spool Files", "USER01C  JOB01236  HELD",
                  "USER01D  JOB01237  INPUT    0 Spool Files"},
                 {"JOB01234 file size=- mod=- owner=USER01A state=4 spool=3",
                  "JOB01235 file size=- mod=- owner=USER01B state=3 spool=0",
                  "JOB01236 file size=- mod=- owner=USER01C state=2 spool=0",
                  "JOB01237 file size=- mod=- owner=USER01D state=1 spool=0"}},
        LineCase{"UnknownStatusWordLeavesNoState",
                 JES1,
                 {"USER01A  JOB01234  OUTPUT   3 Spool Files", "USER01A  JOB01299  Output   1", ""},
                 {"JOB01234 file size=- mod=- owner=USER01A state=4 spool=3",
                  "JOB01299 file size=- mod=- owner=USER01A state=0 spool=1"}},
        LineCase{"NoJobsMessageMakesNoEntries", JES1, {"No jobs found on JES queue"}, {}},
        // ---- JES, interface level 2
        LineCase{"FixedColumnJobLine",
                 JES2,
                 {Jes2Header, "USER01A  JOB01234 USER01   OUTPUT A        RC=0000 3 spool files",
                  "USER01B  JOB01235 USER01   INPUT  A",
                  "USER01C  JOB01236 -------  HELD   A        12 spool files"},
                 {"JOB01234 file size=- mod=- owner=USER01 state=4 spool=3 details=",
                  "JOB01235 file size=- mod=- owner=USER01 state=1 spool=0 details=",
                  "JOB01236 file size=- mod=- owner= state=2 spool=12 details="}},
        LineCase{"EightCharacterOwnerIsKeptWhole",
                 JES2,
                 {Jes2Header, "NIGHTLY  JOB01240 STCUSER8 ACTIVE B"},
                 {"JOB01240 file size=- mod=- owner=STCUSER8 state=3 spool=0 details="}},
        LineCase{"LinesAfterTheDashLineAreTheLastJobsDetails",
                 JES2,
                 {Jes2Header, "USER01A  JOB01234 USER01   OUTPUT A        RC=0000 2 spool files",
                  "--------", "         ID  STEPNAME PROCSTEP C DDNAME   BYTE-COUNT",
                  "         001 JES2              A JESMSGLG      1200", ""},
                 {"JOB01234 file size=- mod=- owner=USER01 state=4 spool=2 details=[         ID  "
                  "STEPNAME PROCSTEP C DDNAME   BYTE-COUNT][         001 JES2              A "
                  "JESMSGLG      1200][]"}},
        LineCase{"DetailsBeforeAnyJobAreDropped",
                 JES2,
                 {Jes2Header, "--------", "         001 JES2              A JESMSGLG      1200"},
                 {}},
        LineCase{"BlankLinesBetweenJobsMakeNoEntries",
                 JES2,
                 {Jes2Header, "USER01A  JOB01234 USER01   OUTPUT A", "",
                  "USER01B  JOB01235 USER01   OUTPUT A"},
                 {"JOB01234 file size=- mod=- owner=USER01 state=4 spool=0 details=",
                  "JOB01235 file size=- mod=- owner=USER01 state=4 spool=0 details="}},
        // ---- MUSIC/SP
        LineCase{
            "MusicFileLine",
            MUSIC,
            {MusicHeader, "PROFILE.EXEC     80F     4  12Jan99  12Jan99 10:23:45 USER01 R    12"},
            {"PROFILE.EXEC file size=4096 mod=1999-01-12 10:23:45 recfm=F lrecl=80 recs=12 "
             "owner=USER01"}},
        LineCase{"MusicDirectoriesByBackslashOrFormat",
                 MUSIC,
                 {MusicHeader,
                  "SUBDIR\\           0DIR   1  12Jan99  12Jan99 10:23:45 USER01      0",
                  "OTHER            0DIR   1  01Feb02  03Feb02 08:00:00 USER02      0"},
                 {"SUBDIR dir size=1024 mod=1999-01-12 10:23:45 recfm=DIR lrecl=0 recs=0 "
                  "owner=USER01",
                  "OTHER dir size=1024 mod=2002-02-03 08:00:00 recfm=DIR lrecl=0 recs=0 "
                  "owner=USER02"}},
        LineCase{
            "MusicFormatInAngleBracketsAndCountAfterAttributes",
            MUSIC,
            {MusicHeader, "LIB.DATA       255<V>  2100  03Feb02  04Feb02 08:00:00 USER02 RW   340"},
            {"LIB.DATA file size=2150400 mod=2002-02-04 08:00:00 recfm=V lrecl=255 recs=340 "
             "owner=USER02"}},
        LineCase{"MusicSizePastTwoGigabytesStaysPositive",
                 MUSIC,
                 {"File name RlenRf Size Read Write By Attrbs#Recs",
                  "BIG.DATA          80F 3000000  12Jan99  12Jan99 10:23:45 USER01 38400000"},
                 {"BIG.DATA file size=3072000000 mod=1999-01-12 10:23:45 recfm=F lrecl=80 "
                  "recs=38400000 owner=USER01"}}),
    CaseName());

// ---- detection ---------------------------------------------------------------------------------

struct DetectCase {
    std::string name;
    TStrings lines;
    // The full format name, compared exactly, so the right family with the wrong subtype fails: a
    // member list detected as plain MVS is an error.
    std::string expected;
};
// gtest calls this to show the parameter in its messages, and finds it because it is in the same
// namespace as the struct. The same holds for the other PrintTo functions below.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class MVSDetection : public FixedClockParamTest<DetectCase> {};

TEST_P(MVSDetection, PicksTheFormatOfTheWholeListing) {
    EXPECT_EQ(DetectedFormat(GetParam().lines), GetParam().expected);
}

// A table is still recognised when blank and rule lines come first or when Date stands in place of
// Referred. Level 1 job listings bring no heading, so the job rows themselves, or the message for
// an empty queue, have to identify the format.
INSTANTIATE_TEST_SUITE_P(
    Listings, MVSDetection,
    ::testing::Values(
        DetectCase{"DataSetTable",
                   {DataSetHeader,
                    "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.JCL.CNTL",
                    "Migrated                                                USER.OLD.DATA"},
                   MVS},
        DetectCase{"DataSetTableAfterBlankAndRuleLines",
                   {"", "  ", "-----", DataSetHeader,
                    "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.JCL.CNTL"},
                   MVS},
        DetectCase{"DataSetTableWithDateHeading",
                   {"Volume Unit    Date       Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                    "WORK01 3390   2003/04/09  1   15  FB      80 27920  PS  USER.JCL.CNTL"},
                   MVS},
        // A member list must not reach the data-set parser.
        DetectCase{
            "MemberListIsNotADataSetTable",
            {MemberHeader, "MEMBER1    01.03 2002/04/16 2003/01/29 13:21    26    26     0 USER01"},
            PDS},
        DetectCase{"LoadModuleMemberList",
                   {LoadModuleHeader,
                    "IEFBR14   000008   00000F            00  FO             RN RU      31    ANY"},
                   PDS},
        DetectCase{"JesLevelOneJobs",
                   {"USER01A  JOB01234  OUTPUT   3 Spool Files",
                    "USER01B  JOB01235  ACTIVE   - Spool Files"},
                   JES1},
        DetectCase{"JesLevelOneEmptyQueue", {"No jobs found on JES queue"}, JES1},
        DetectCase{"JesLevelTwoJobs",
                   {Jes2Header, "USER01A  JOB01234 USER01   OUTPUT A        RC=0000 3 spool files"},
                   JES2},
        DetectCase{
            "MusicTable",
            {MusicHeader, "PROFILE.EXEC     80F     4  12Jan99  12Jan99 10:23:45 USER01 R    12"},
            MUSIC},
        DetectCase{"MusicTableWithJoinedHeading",
                   {"File name RlenRf Size Read Write By Attrbs#Recs",
                    "PROFILE.EXEC     80F     4  12Jan99  12Jan99 10:23:45 USER01 R    12"},
                   MUSIC}),
    CaseName());

struct RejectCase {
    std::string name;
    TStrings lines;
    // The format that must not be chosen. What is chosen instead is left open, so a passing case
    // says nothing about which parser took the lines.
    std::string notExpected;
};
void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name;
}

class MVSDetectionRejects : public FixedClockParamTest<RejectCase> {};

TEST_P(MVSDetectionRejects, DoesNotPickTheLookalike) {
    EXPECT_NE(DetectedFormat(GetParam().lines), GetParam().notExpected);
}

// The listings are close to real ones: Used and Ext swapped, Volume missing, Output instead of
// OUTPUT, x where a number or a dash belongs, single blanks between the JES titles. The mixed-case
// status is refused in detection, although the level 1 parser keeps such a row once the format is
// known.
INSTANTIATE_TEST_SUITE_P(
    Listings, MVSDetectionRejects,
    ::testing::Values(
        RejectCase{"DataSetHeadingsOutOfOrder",
                   {"Volume Unit    Referred Used Ext Recfm Lrecl BlkSz Dsorg Dsname",
                    "WORK01 3390   2003/04/09  15   1  FB      80 27920  PS  USER.JCL.CNTL"},
                   MVS},
        RejectCase{"DataSetHeadingsWithoutVolume",
                   {"Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
                    "3390   2003/04/09  1   15  FB      80 27920  PS  USER.JCL.CNTL"},
                   MVS},
        RejectCase{"JesStatusInMixedCase", {"USER01A  JOB01234  Output   3 Spool Files"}, JES1},
        RejectCase{"JesSpoolColumnNotANumber", {"USER01A  JOB01234  OUTPUT   x Spool Files"}, JES1},
        RejectCase{"JesLevelTwoHeadingWithOtherSpacing",
                   {"JOBNAME JOBID OWNER STATUS CLASS", "USER01A  JOB01234 USER01   OUTPUT A"},
                   JES2}),
    CaseName());

// ---- header tests ------------------------------------------------------------------------------

struct HeaderCase {
    std::string name;
    std::string line;
    // The three flags are the answers expected from the three parsers to the same line; false in
    // all of them means a heading that none of the three may claim.
    bool dataSet;
    bool member;
    bool music;
};
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

// Uses no fixed clock, unlike the other parameterised suites here, as no expected value depends on
// today.
class MVSHeaderLines : public ::testing::TestWithParam<HeaderCase> {};

// The parsers are created directly as temporaries, so a heading is tested without any choice among
// formats. Asking all three about one line shows overlaps: the MUSIC heading also has a name and a
// Size title, yet the member parser must refuse it.
TEST_P(MVSHeaderLines, AreRecognisedByTheirOwnParserOnly) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(TIdFTPLPMVS().IsHeaderLine(c.line), c.dataSet);
    EXPECT_EQ(TIdFTPLPMVSPartitionedDataSet().IsHeaderLine(c.line), c.member);
    EXPECT_EQ(TIdFTPLPMusic().IsHeaderLine(c.line), c.music);
}

// The data-set heading may be indented, and the indented case also lacks Recfm and must still
// pass. The MUSIC heading is refused without #Recs or in capitals, while Attrbs#Recs without a
// blank is accepted. For members, Name has to come before Size, and Name alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Headers, MVSHeaderLines,
    ::testing::Values(
        HeaderCase{"DataSetHeading", DataSetHeader, true, false, false},
        HeaderCase{"DataSetHeadingWithDate",
                   "Volume Unit Date Ext Used Recfm Lrecl BlkSz Dsorg Dsname", true, false, false},
        HeaderCase{"DataSetHeadingIndented",
                   "   Volume Unit Referred Ext Used Lrecl BlkSz Dsorg Dsname", true, false, false},
        HeaderCase{"MemberHeading", MemberHeader, false, true, false},
        HeaderCase{"SizeBeforeName", "Size Name", false, false, false},
        HeaderCase{"NameWithoutSize", " Name     VV.MM   Created", false, false, false},
        HeaderCase{"MusicHeading", MusicHeader, false, false, true},
        HeaderCase{"MusicHeadingJoined", "File name RlenRf Size Read Write By Attrbs#Recs", false,
                   false, true},
        HeaderCase{"MusicHeadingWithoutRecordCount", "File name RlenRf Size Read Write By Attrbs",
                   false, false, false},
        HeaderCase{"MusicHeadingInOtherCase", "FILE NAME RLENRF SIZE READ WRITE BY ATTRBS #RECS",
                   false, false, false}),
    CaseName());

// ---- dates -------------------------------------------------------------------------------------

struct DateCase {
    std::string name;
    std::string text;
    std::string expected;
};
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class MVSDates : public FixedClockParamTest<DateCase> {};

TEST_P(MVSDates, ReadInTheOrderTheFirstPieceImplies) {
    // Has to exist before ParseDateMVS runs, so that a fault in the text is recorded for the check
    // below.
    TIdDateFaultTrap trap;
    const TDateTime date = ParseDateMVS(GetParam().text);
    // The trap is asked first, because the date returned after a fault has no meaning to compare.
    EXPECT_EQ(trap.Caught() ? "unknown" : When(date), GetParam().expected);
}

// The first piece decides: above 12 it cannot be a month, so 99/04/09 is read as year, month, day,
// while 04/09/03 is month, day, year. 12/31/98 sits on the boundary, where 12 still counts as a
// month. Two-digit years land in different centuries: 03 is 2003 and 98 is 1998. A piece that is
// missing or not a number makes the whole date unknown.
INSTANTIATE_TEST_SUITE_P(
    Dates, MVSDates,
    ::testing::Values(DateCase{"YearFirst", "2003/04/09", "2003-04-09"},
                      DateCase{"MonthFirst", "04/09/03", "2003-04-09"},
                      DateCase{"TwoDigitYearFirst", "99/04/09", "1999-04-09"},
                      DateCase{"MonthTwelveIsAMonth", "12/31/98", "1998-12-31"},
                      DateCase{"MissingDayIsUnknown", "2003/04", "unknown"},
                      DateCase{"PieceNotANumberIsUnknown", "2003/xx/09", "unknown"}),
    CaseName());

TEST(MVSJobStates, MapOnlyTheExactStatusWords) {
    EXPECT_EQ(JesJobStateFromText("INPUT", jjsNone), jjsInput);
    EXPECT_EQ(JesJobStateFromText("HELD", jjsNone), jjsHeld);
    EXPECT_EQ(JesJobStateFromText("ACTIVE", jjsNone), jjsActive);
    EXPECT_EQ(JesJobStateFromText("OUTPUT", jjsNone), jjsOutput);
    // Passing jjsHeld proves that the caller's default comes back for a word in the wrong case;
    // with jjsNone, a function that returned none for unknown words would pass as well.
    EXPECT_EQ(JesJobStateFromText("Output", jjsHeld), jjsHeld);
    EXPECT_EQ(JesJobStateFromText("", jjsNone), jjsNone);
}

} // namespace
} // namespace quillon
