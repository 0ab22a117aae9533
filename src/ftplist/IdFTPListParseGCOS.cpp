// Bull GCOS 7 and GCOS 8 listings (fixed columns).
#include "ftplist/IdFTPListParseGCOS.h"

#include "ftplist/IdFTPListUtils.h"

#include <climits>

namespace quillon {

namespace {

// Character Pos (1-based) of Line, or 0 past its end.
char At(std::string_view Line, int Pos) {
    return Pos >= 1 && std::size_t(Pos) <= Line.size() ? Line[std::size_t(Pos - 1)] : '\0';
}

bool IsSpaceAt(std::string_view Line, int Pos) {
    // Past the end At gives '\0', which is no space, so a short line fails the column tests.
    return At(Line, Pos) == ' ';
}

bool IsTextAt(std::string_view Line, int Pos) {
    // Needs its own length test, since the '\0' from past the end would otherwise count as text.
    // Pos must be at least 1.
    return std::size_t(Pos) <= Line.size() && At(Line, Pos) != ' ';
}

// Characters First..Last exist and are all digits or spaces.
bool DigitsOrSpaces(std::string_view Line, int First, int Last) {
    for (int p = First; p <= Last; ++p) {
        const char c = At(Line, p);
        if (c != ' ' && !IsDigitChar(c)) return false;
    }
    return true;
}

bool IsPermTriplet(std::string_view Line, int First) {
    // Each character is tested on its own, not its place: "r-x" passes, and so would "xxr".
    for (int p = First; p < First + 3; ++p)
        if (!CharIsInSet(Line, p, "tsrwx-")) return false;
    return true;
}

} // namespace

bool TIdFTPLPGOS7::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string& line = Listing[0];
    // Judges by the first line alone. Day (46-47) and year (50-53) may be blank, so an entry
    // without a date is accepted, as ParseEntryLine expects. The length of 55 guarantees at least
    // one character of name.
    return line.size() >= 55 && CharIsInSet(line, 1, "-d") && IsSpaceAt(line, 2) &&
           CharIsInSet(line, 3, "-dsm") && IsSpaceAt(line, 4) && IsSpaceAt(line, 24) &&
           IsTextAt(line, 25) && DigitsOrSpaces(line, 46, 47) && CharIsInSet(line, 48, ", ") &&
           IsSpaceAt(line, 49) && DigitsOrSpaces(line, 50, 53) && IsSpaceAt(line, 54) &&
           IsTextAt(line, 55);
}

bool TIdFTPLPGOS7::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    const std::string& line = Item.RawLine;
    Item.EntryKind = At(line, 1) == 'd' ? ekDirectory : ekFile;
    Item.SetEntryName(Copy(line, 55, INT_MAX));
    std::string date;
    // Takes columns 42 to 53 without the comma: "Jan  5, 1998" becomes "Jan  5 1998", and the
    // split and join below make it "Jan 5 1998".
    for (char c : CopyView(line, 42, 12))
        if (c != ',') date += c;
    // A blank date column leaves ModifiedTime as the entry was created.
    if (!IsBlankLine(date)) {
        // A day below 10 may be padded with a blank ("Jan  5, 1998"): join the parts with
        // single spaces before reading them.
        TStrings parts;
        SplitFields(date, parts, " ");
        std::string joined;
        for (const auto& part : parts)
            joined += (joined.empty() ? "" : " ") + part;
        Item.ModifiedTime = ParseDateMonthDY(joined, " ", false);
    }
    // The owner fills columns 25 to 41. An entry class without an owner is allowed and just goes
    // without.
    if (auto* owned = dynamic_cast<TIdOwnerFTPListItem*>(&Item))
        owned->SetOwnerName(Trim(Copy(line, 25, 17)));
    return true;
}

TIdFTPListItem& TIdFTPLPGOS8::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdFTPLPGOS8ListItem>();
}

bool TIdFTPLPGOS8::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    const std::string& line = Listing[0];
    // The size is set to the right in columns 15 to 25, so column 25 must hold its last digit. The
    // triplets start at 3, 7 and 11, with a blank after each.
    return line.size() >= 60 && CharIsInSet(line, 1, "d-") && IsSpaceAt(line, 2) &&
           IsPermTriplet(line, 3) && IsSpaceAt(line, 6) && IsPermTriplet(line, 7) &&
           IsSpaceAt(line, 10) && IsPermTriplet(line, 11) && IsSpaceAt(line, 14) &&
           IsDigitChar(At(line, 25)) && IsSpaceAt(line, 26);
}

bool TIdFTPLPGOS8::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    const std::string& line = Item.RawLine;
    if (line.empty()) return false;
    Item.EntryKind = At(line, 1) == 'd' ? ekDirectory : ekFile;
    // The name runs from column 60 to the end of the line, blanks included.
    Item.SetEntryName(Copy(line, 60, INT_MAX));
    if (auto* perms = dynamic_cast<TIdUnixPermFTPListItem*>(&Item)) {
        perms->SetUserPerms(Copy(line, 3, 3));
        perms->SetGroupPerms(Copy(line, 7, 3));
        perms->SetOtherPerms(Copy(line, 11, 3));
        perms->SetOwnerName(Trim(Copy(line, 46, 14)));
    }
    Item.SetPermissionText(Copy(line, 1, 13));
    Item.ByteSize = Integer64Of(Copy(line, 15, 11), 0);
    // Size in columns 15-25, date in 27-34, time in 36-43; the separating columns are skipped.
    Item.ModifiedTime = ParseDateMDY(Copy(line, 27, 8));
    const std::string time = Copy(line, 36, 8);
    // Added to the date, so it must come after it. A blank time leaves the date alone instead of
    // being read as a time.
    if (!IsBlankLine(time)) Item.ModifiedTime += ParseTimeOfDay(time);
    return true;
}

} // namespace quillon
