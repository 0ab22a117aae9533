// Managed file transfer servers: CONNECT:Enterprise for UNIX (batch, name and root views of its
// mailboxes) and Connect:Express for OS/390.
#include "ftplist/IdFTPListParseSterComm.h"

#include "ftplist/IdFTPListUtils.h"

#include <climits>

namespace quillon {

namespace {

// An empty text gives false, so a line that has run out is not mistaken for one that goes on with
// a number.
bool StartsWithDigit(std::string_view Text) {
    return !Text.empty() && IsDigitChar(Text[0]);
}

// Left-trims Rest, then cuts the word up to the next space.
std::string NextWord(std::string& Rest) {
    // Columns are padded with several blanks; without this trim the cut would stop at the first of
    // them and return an empty word.
    Rest = TrimLeft(Rest);
    return CutField(Rest, " ");
}

// Removes one plus at most, and only from the very front, so blanks have to be trimmed before the
// call.
void DropLeadingPlus(std::string& Text) {
    if (!Text.empty() && Text[0] == '+') Text.erase(0, 1);
}

// The text after the name's ">" up to the stamp: blanks and the "+" that may mark the stamp,
// which may stand either before or after those blanks.
std::string StampOnwards(std::string Text) {
    // Trimmed on both sides of the plus: " + 020925-1427" becomes "+ 020925-1427", then "
    // 020925-1427", then "020925-1427".
    Text = TrimLeft(Text);
    DropLeadingPlus(Text);
    return TrimLeft(Text);
}

// Characters Start..Start+1 of Text as a number, -1 when they are not one.
int TwoDigits(std::string_view Text, int Start) {
    // Start counts from 1. The fallback is -1 and not 0 because 0 is a valid hour and minute, so
    // unreadable digits must fall outside those ranges too.
    return IntegerOf(CopyView(Text, Start, 2), -1);
}

// yymmdd-hhmm
bool IsStamp(std::string_view Stamp) {
    // The cut leaves the time in Stamp, so both halves are read from their own position 1:
    // "020925-1427" gives month 09 and day 25 from the date, hour 14 and minute 27 from the rest.
    std::string_view date = CutField(Stamp, "-");
    const int month = TwoDigits(date, 3);
    const int day = TwoDigits(date, 5);
    const int hour = TwoDigits(Stamp, 1);
    const int minute = TwoDigits(Stamp, 3);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
           minute >= 0 && minute < 60;
}

} // namespace

// ---- Shared --------------------------------------------------------------------------------

bool TIdFTPLPSterComEntBase::IsFooterLine(const std::string& Line) const {
    // Compared in upper case and by fragments, so the wording between them may vary. "Total number
    // of batches listed: 5" matches: the blank before "BATCH" serves as the end of the first
    // fragment and the start of the second.
    const std::string upper = UpperCase(Line);
    return upper.find("TOTAL NUMBER OF ") != std::string::npos &&
           upper.find(" BATCH") != std::string::npos && upper.find("LISTED:") != std::string::npos;
}

bool TIdFTPLPSterComEntBase::IsTransferCode(std::string_view Text) {
    if (Text.size() == 3)
        return Text == "---" ||
               IndexOfText(Text, {"TCP", "BSC", "FTP", "ASY", "AS2", "FTS"}, true) >= 0;
    // The length test comes first so that Text[0] is not read from an empty view. The single
    // letters match in upper case only.
    return Text.size() == 1 && std::string_view("ABFGHQW").find(Text[0]) != std::string_view::npos;
}

// "---" is also a valid transfer code, so the column a code stands in, not its text, tells which
// of the two it is.
bool TIdFTPLPSterComEntBase::IsDataCode(std::string_view Text) {
    if (Text.size() == 3)
        return Text == "---" || IndexOfText(Text, {"BIN", "ASC", "EBC"}, true) >= 0;
    return Text.size() == 1 && std::string_view("YZK").find(Text[0]) != std::string_view::npos;
}

bool TIdFTPLPSterComEntBase::IsFlagText(std::string_view Text) {
    if (Text.empty()) return false;
    for (char c : Text)
        if (std::string_view("ACDEGIMNPRTUXS -").find(c) == std::string_view::npos) return false;
    return true;
}

// ---- Batch view ----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPSterCommEntUx::CreateEntry(TIdFTPListItems& Dir) const {
    // ParseEntryLine casts back to this type; if another were added here, the flags, indicator and
    // owner would be dropped without an error.
    return Dir.Add<TIdSterCommEntUxFTPListItem>();
}

bool TIdFTPLPSterCommEntUx::AcceptsListing(const TStrings& Listing, const std::string&,
                                           bool) const {
    if (Listing.empty()) return false;
    std::string_view rest = Listing[0];
    const std::string_view flags = CutField(rest, " ");
    // Ten flag characters and a three-character transfer code form one word: "-C--E-----FTP"
    // splits into "-C--E-----" and "FTP". The length is tested first because substr(10) throws on
    // a view shorter than ten characters.
    if (flags.size() != 13 || !IsFlagText(flags.substr(0, 10)) || !IsTransferCode(flags.substr(10)))
        return false;
    rest = TrimLeftView(rest);
    return IsTransferCode(CutField(rest, " "));
}

bool TIdFTPLPSterCommEntUx::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    std::string rest = Item.RawLine;
    auto* item = dynamic_cast<TIdSterCommEntUxFTPListItem*>(&Item);
    std::string flags = CutField(rest, " ");
    std::string indicator = NextWord(rest);
    std::string owner = CutField(rest, " ");
    // The three words are cut before this test, so the numbers come next in the line even when the
    // entry is of another type.
    if (item) {
        item->FlagText = flags;
        item->IndicatorText = indicator;
        item->SetOwnerName(owner);
    }

    // One or more numbers (the last is the size) come before the month name, which is the
    // first word that is no number and is followed by the day.
    int month = 0;
    bool haveMonth = false;
    // Each pass takes one word, so the loop ends at the month or when the line runs out. In "18128
    // 41 Aug 12 13:56 QUADTEST" it passes both numbers and stops at "Aug", since "12" follows.
    while (!haveMonth) {
        const std::string word = NextWord(rest);
        if (word.empty()) break;
        if (!StartsWithDigit(word) && StartsWithDigit(TrimLeftView(rest))) {
            month = MonthNumber(word);
            haveMonth = true;
        } else if (IsIntegerText(word)) {
            // Each number replaces the one before, which is how the last one wins: 18128 is
            // overwritten by 41.
            Item.ByteSize = Integer64Of(word, 0);
        }
    }
    if (!haveMonth) {
        // Owner and size are already stored at this point, but neither the name nor a time has
        // been found.
        Item.HasModifiedTime = false;
        return false;
    }

    // A part that is not there makes an impossible date, never one taken from the clock.
    const int day = IntegerOf(NextWord(rest), 0);
    const std::string yearOrTime = NextWord(rest);
    int year = 0;
    TDateTime time = 0;
    if (yearOrTime.find(':') == std::string::npos) {
        // Only a four-character year counts; other widths give 0, which makes the date impossible.
        // The time of day then stays at midnight.
        year = yearOrTime.size() == 4 ? IntegerOf(yearOrTime, 0) : 0;
    } else {
        year = InferYear(day, month);
        // A view, so cutting the hour off leaves yearOrTime itself unchanged: "13:56" gives 13 and
        // leaves "56".
        std::string_view hm = yearOrTime;
        const int hour = IntegerOf(CutField(hm, ":"), 0);
        const int minute = IntegerOf(hm, 0);
        time = ListEncodeTime(hour, minute, 0, 0);
    }
    // Everything left over is the name, so blanks inside it are kept.
    Item.SetEntryName(rest);
    // TDateTime counts in days, so the time is added as a fraction: 13:56 is 836 of 1440 minutes,
    // about 0.58.
    Item.ModifiedTime = ListEncodeDate(year, month, day) + time;
    return true;
}

// ---- Name view -----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPSterCommEntUxNS::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdSterCommEntUxNSFTPListItem>();
}

bool TIdFTPLPSterCommEntUxNS::AcceptsListing(const TStrings& Listing, const std::string&,
                                             bool) const {
    if (Listing.empty()) return false;
    const std::string& line = Listing[0];
    if (IsFooterLine(line)) return true; // an empty mailbox
    const auto gt = line.find('>');
    if (gt == std::string::npos) return false;
    std::string rest = StampOnwards(line.substr(gt + 1));
    // The cut also removes the stamp from rest, leaving the flags and the two codes for the tests
    // below.
    if (!IsStamp(CutField(rest, " "))) return false;
    // Seven characters are two three-character codes and the separator between them, as in "TCP
    // BIN". A shorter rest would make the unsigned subtraction below wrap around.
    if (rest.size() < 7) return false;
    // The codes are taken from the end of the line, so the flags before them may have any width
    // but zero: IsFlagText refuses an empty text.
    const std::string_view codes = std::string_view(rest).substr(rest.size() - 7);
    return IsTransferCode(codes.substr(0, 3)) && IsDataCode(codes.substr(4, 3)) &&
           IsFlagText(std::string_view(rest).substr(0, rest.size() - 7));
}

bool TIdFTPLPSterCommEntUxNS::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    std::string rest = Item.RawLine;
    const std::string owner = NextWord(rest);
    // Cast to the owner base rather than the concrete type, since the owner is all that is stored
    // beyond the common fields.
    if (auto* owned = dynamic_cast<TIdOwnerFTPListItem*>(&Item)) owned->SetOwnerName(owner);
    // The second word is skipped; the size is the third.
    NextWord(rest);
    Item.ByteSize = Integer64Of(NextWord(rest), 0);

    const auto lt = rest.find('<');
    if (lt == std::string::npos) return false;
    const auto gt = rest.find('>', lt);
    // For "<FILE A>" lt is 0 and gt is 7, so six characters are taken. Without a closing bracket
    // the name runs to the end of the line, and the next line reports failure.
    Item.SetEntryName(rest.substr(lt + 1, gt == std::string::npos ? gt : gt - lt - 1));
    if (gt == std::string::npos) return false;

    // Eleven characters are exactly yymmdd-hhmm; the flags and codes after them are cut off.
    std::string stamp = Copy(StampOnwards(rest.substr(gt + 1)), 1, 11);
    const int year = ExpandYear(IntegerOf(Copy(stamp, 1, 2), 0));
    const int month = IntegerOf(Copy(stamp, 3, 2), 0);
    const int day = IntegerOf(Copy(stamp, 5, 2), 0);
    // Drops the date and the dash, so the hour and minute are read at positions 1 and 3 of what
    // remains.
    CutField(stamp, "-");
    const int hour = IntegerOf(Copy(stamp, 1, 2), 0);
    const int minute = IntegerOf(Copy(stamp, 3, 2), 0);
    Item.ModifiedTime = ListEncodeDate(year, month, day) + ListEncodeTime(hour, minute, 0, 0);
    return true;
}

// ---- Root view -----------------------------------------------------------------------------

TIdFTPListItem& TIdFTPLPSterCommEntUxRoot::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdSterCommEntUxRootFTPListItem>();
}

// Replaces the batch count test of the base class, which looks for other words. Case matters here,
// and the text must open the line.
bool TIdFTPLPSterCommEntUxRoot::IsFooterLine(const std::string& Line) const {
    return Line.starts_with("Total number of Mailboxes = ");
}

bool TIdFTPLPSterCommEntUxRoot::AcceptsListing(const TStrings& Listing, const std::string&,
                                               bool) const {
    if (Listing.empty()) return false;
    const std::string& line = Listing[0];
    if (IsFooterLine(line)) return true; // no mailboxes
    // The length test protects the fixed positions below, the last of which is character 26.
    if (line.size() < 26 || line[0] != 'd') return false;
    // Positions count from 1, as in the column layout, hence the p - 1 on access.
    auto blanks = [&line](int first, int count) {
        for (int p = first; p < first + count; ++p)
            if (line[std::size_t(p - 1)] != ' ') return false;
        return true;
    };
    // With the loop below, this covers each character up to 26: blanks here, and something other
    // than a blank at 5, 9, 13, 16, 19, 22 and 25. Which letters stand there is not checked.
    if (!blanks(2, 3) || !blanks(6, 3) || !blanks(10, 3) || !blanks(14, 2) || !blanks(17, 2) ||
        !blanks(20, 2) || !blanks(23, 2) || !blanks(26, 1))
        return false;
    for (int p : {5, 9, 13, 16, 19, 22, 25})
        if (line[std::size_t(p - 1)] == ' ') return false;
    return true;
}

bool TIdFTPLPSterCommEntUxRoot::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    // INT_MAX asks for everything from character 27 on, so a name with blanks stays whole.
    Item.SetEntryName(Copy(Item.RawLine, 27, INT_MAX));
    Item.EntryKind = ekDirectory;
    return true;
}

// ---- Connect:Express for OS/390 ------------------------------------------------------------

TIdFTPListItem& TIdFTPLPSterCommExpOS390::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdSterCommExpOS390FTPListItem>();
}

bool TIdFTPLPSterCommExpOS390::AcceptsListing(const TStrings& Listing, const std::string&,
                                              bool) const {
    if (Listing.empty()) return false;
    const std::string_view line = Listing[0];
    // Positions count from 1, and character 1 is not looked at. Each two-character piece includes
    // the blank after its letter or digit, so a longer word beginning with D or F does not match.
    const std::string_view kind = CopyView(line, 2, 2);
    const std::string_view level = CopyView(line, 4, 2);
    return (kind == "D " || kind == "F ") && (level == "0 " || level == "1 " || level == "2 ");
}

bool TIdFTPLPSterCommExpOS390::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    TStrings fields;
    SplitFields(Item.RawLine, fields, " ");
    if (auto* item = dynamic_cast<TIdSterCommExpOS390FTPListItem*>(&Item)) {
        // A "-" means that no record format is listed, and the field stays empty. Each column is
        // guarded by the field count, so a short line fills what it has.
        if (fields.size() > 3 && fields[3] != "-") item->RecordFormat = fields[3];
        if (fields.size() > 4) item->RecordLength = std::int32_t(Integer64Of(fields[4], 0));
        if (fields.size() > 5) item->BlockLength = std::int32_t(Integer64Of(fields[5], 0));
    }
    // Only this one field becomes the name; fields after it are ignored.
    if (fields.size() > 6) Item.SetEntryName(fields[6]);
    return true;
}

} // namespace quillon
