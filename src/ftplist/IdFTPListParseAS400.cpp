// OS/400 (IBM i) listings.
#include "ftplist/IdFTPListParseAS400.h"

#include "ftplist/IdFTPListUtils.h"

#include <utility>

namespace quillon {

namespace {

// A column of fixed width that may be cut short by a space: the text up to the next space when
// that space lies within the first Width characters, otherwise the first Width characters.
std::string TakeFixedColumn(std::string& Rest, std::size_t Width) {
    const auto space = Rest.find(' ');
    if (space != std::string::npos && space < Width) return CutField(Rest, " ");
    std::string column = Rest.substr(0, Width);
    Rest.erase(0, column.size());
    return column;
}

// Eight characters, plus the rest of the word when the value was wider (a four-digit year).
std::string TakeDateOrTime(std::string& Rest) {
    Rest = TrimLeft(Rest);
    std::string text = Trim(Rest.substr(0, 8));
    Rest.erase(0, std::min<std::size_t>(8, Rest.size()));
    if (!Rest.empty() && Rest[0] != ' ') text += CutField(Rest, " ");
    return text;
}

bool StartsWithDigit(const std::string& Text) {
    return !Text.empty() && IsDigitChar(Text[0]);
}

bool IsDirectoryType(const std::string& Type) {
    const std::string upper = UpperCase(Type);
    // *FILE holds members; *DIR is a directory of the integrated file system.
    return upper.starts_with("*FILE") || upper == "*DIR" || Type == "DIR";
}

} // namespace

TIdFTPListItem& TIdFTPLPAS400::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdAS400FTPListItem>();
}

bool TIdFTPLPAS400::AcceptsListing(const TStrings& Listing, const std::string&, bool) const {
    if (Listing.empty()) return false;
    TStrings fields;
    SplitFields(Listing[0], fields, " ");
    if (fields.size() >= 5 && (fields[4].starts_with('*') || fields[4] == "DIR")) return true;
    // A file's members are listed without size and date: "QPGMR  *MEM  LIB.FILE/MBR.MBR".
    return fields.size() == 3 && fields[1] == "*MEM" && fields[2].find('.') != std::string::npos;
}

TDateTime TIdFTPLPAS400::ParseDateDMYSwap(std::string_view Text) {
    const std::string delim = FirstNonDigit(Text);
    if (delim.empty()) return 0;
    int d = IntegerOf(CutField(Text, delim), 0);
    int m = IntegerOf(CutField(Text, delim), 0);
    int y = IntegerOf(CutField(Text, delim), -1);
    if (m > 12) std::swap(d, m);
    if (d > 31) std::swap(d, y);
    if (y < 0) return ListEncodeDate(0, 0, 0); // no year listed: no date
    return ListEncodeDate(ExpandYear(y), m, d);
}

bool TIdFTPLPAS400::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    Item.HasModifiedTime = false;
    Item.HasSize = false;
    std::string rest = Item.RawLine;
    std::string owner = CutField(rest, " ");
    rest = TrimLeft(rest);

    if (StartsWithDigit(rest)) {
        // A size too wide for its nine characters is still a whole number before a space.
        std::string size = CutField(rest, " ", false);
        if (IsIntegerText(size))
            CutField(rest, " ");
        else
            size = TakeFixedColumn(rest, 9);
        Item.ByteSize = Integer64Of(size, 0);
        Item.HasSize = true;
        rest = TrimLeft(rest);
    }

    if (StartsWithDigit(rest)) {
        const std::string date = TakeDateOrTime(rest);
        rest = TrimLeft(rest);
        const std::string time = StartsWithDigit(rest) ? TakeDateOrTime(rest) : std::string();
        if (!date.empty()) {
            Item.ModifiedTime = ParseDateDMYSwap(date);
            Item.HasModifiedTime = true;
        }
        if (!time.empty()) Item.ModifiedTime += ParseTimeOfDay(time);
    }

    rest = Trim(rest);
    const std::string type = TakeFixedColumn(rest, 11);
    if (IsDirectoryType(type)) Item.EntryKind = ekDirectory;

    std::string name = TrimLeft(rest);
    if (name.empty()) std::swap(name, owner);
    // The server marks every container it lists (*DIR, *FLR, *LIB) with a trailing "/".
    if (name.size() > 1 && name.back() == '/') Item.EntryKind = ekDirectory;
    if (auto* owned = dynamic_cast<TIdOwnerFTPListItem*>(&Item)) owned->SetOwnerName(owner);
    Item.SetEntryName(name);
    // Names are paths (LIB.LIB/FILE.FILE/MBR.MBR); a local copy takes the last part.
    Item.SetLocalName(LowerCase(LastField(name, "/")));
    return true;
}

} // namespace quillon
