#include "ftplist/IdFTPListTypes.h"

#include "ftplist/IdFTPListUtils.h"

namespace quillon {

void TIdFTPListItem::SetEntryName(const std::string& Name) {
    SetEntryName(std::string(Name));
}

void TIdFTPListItem::SetEntryName(std::string&& Name) {
    if (!LocalName.empty() && !SameText(LocalName, FEntryName)) {
        FEntryName = std::move(Name);
        return;
    }
    bool hasLower = false;
    for (char c : Name) {
        if (c >= 'a' && c <= 'z') {
            hasLower = true;
            break;
        }
    }
    LocalName = hasLower ? Name : LowerCase(Name);
    FEntryName = std::move(Name);
}

void TIdFTPListItem::Assign(const TIdFTPListItem& Source) {
    RawLine = Source.RawLine;
    EntryKind = Source.EntryKind;
    ByteSize = Source.ByteSize;
    ModifiedTime = Source.ModifiedTime;
    ModifiedPrecision = Source.ModifiedPrecision;
    SetEntryName(Source.EntryName());
}

void TIdFTPListItems::SetRawLine(TIdFTPListItem& Item, const std::string& Line) const {
    if (FLines && !FLines->empty()) {
        const std::less<const std::string*> before;
        const std::string* first = FLines->data();
        if (!before(&Line, first) && before(&Line, first + FLines->size())) {
            Item.RawLine.Refer(*FLines, std::size_t(&Line - first));
            return;
        }
    }
    Item.RawLine = Line;
}

bool TIdDOSAttributes::AddAttributeLetters(const std::string& Text) {
    for (char c : Text) {
        switch (c) {
        case 'R':
        case 'r':
            SetRead_Only(true);
            break;
        case 'A':
        case 'a':
            SetArchive(true);
            break;
        case 'S':
        case 's':
            SetSystem(true);
            break;
        case 'H':
        case 'h':
            SetHidden(true);
            break;
        case 'W':
        case 'w':
            SetRead_Only(false);
            break;
        case '-':
        case 'D':
        case 'd':
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string TIdDOSAttributes::AsString() const {
    std::string s = Archive() ? "A  " : "   ";
    s += System() ? 'S' : ' ';
    s += Hidden() ? 'H' : ' ';
    s += Read_Only() ? 'R' : ' ';
    return s;
}

std::string TIdWin32ea::AsString() const {
    const struct {
        char letter;
        std::uint32_t bit;
    } flags[] = {{'R', 0x1},    {'H', 0x2},    {'S', 0x4},   {'A', 0x20},  {'D', 0x10},
                 {'E', 0x4000}, {'N', 0x80},   {'T', 0x100}, {'J', 0x400}, {'P', 0x200},
                 {'C', 0x800},  {'O', 0x1000}, {'I', 0x2000}};
    std::string s;
    for (const auto& f : flags)
        s += Bit(f.bit) ? f.letter : ' ';
    return s;
}

} // namespace quillon
