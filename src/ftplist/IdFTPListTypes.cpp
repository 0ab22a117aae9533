/*
 * Stores an entry's texts as offsets instead of strings, and turns attribute words into letters
 * and back. SetText points a field into the entry's line when the value lies there and otherwise
 * appends the value to the entry's own text; OwnBit records which, and Text reads it back. Offsets
 * into a line mean nothing once the line changes, so both ways of changing it call DetachTexts
 * first. TIdFTPListItems::SetRawLine decides whether an entry refers to a kept line or gets a
 * copy.
 */
#include "ftplist/IdFTPListTypes.h"

#include "ftplist/IdFTPListUtils.h"

namespace quillon {

namespace {

// Compares addresses, not content. std::less orders pointers into unrelated strings, for which the
// built-in < promises no result.
bool lies(std::string_view Piece, std::string_view Text) {
    const std::less<const char*> before;
    return !before(Piece.data(), Text.data()) &&
           !before(Text.data() + Text.size(), Piece.data() + Piece.size());
}

} // namespace

TIdFTPListText TIdFTPListItem::Text(TIdFTPListTextField Field) const {
    // FOwn may still be null here; a field with OwnBit exists only after OwnText has created it.
    if (Field.Size == 0) return {};
    if (Field.At & TIdFTPListTextField::OwnBit)
        return std::string_view((*FOwn)[1])
            .substr(Field.At & ~TIdFTPListTextField::OwnBit, Field.Size);
    return std::string_view(RawLine.str()).substr(Field.At, Field.Size);
}

void TIdFTPListItem::SetText(TIdFTPListTextField& Field, std::string_view Value) {
    if (Value.empty()) {
        Field = {};
        return;
    }
    const std::string_view line = RawLine.str();
    // Works only for a view of the line itself; an equal text held elsewhere is copied.
    if (lies(Value, line)) {
        Field = {std::uint32_t(Value.data() - line.data()), std::uint32_t(Value.size())};
        FTextInLine = true;
        return;
    }
    std::string& own = OwnText();
    // Growing the own text would move what Value shows of it.
    if (lies(Value, own)) {
        const std::string copy(Value);
        // The copy lies in neither text, so this call goes one level deep.
        SetText(Field, copy);
        return;
    }
    // A field set again and again leaves its old texts behind.
    if (own.size() >= 4096) {
        // Emptied first, so that compaction drops the text about to be replaced. The reference own
        // stays good, as CompactOwnText assigns to the same string.
        Field = {};
        CompactOwnText();
    }
    Field = {std::uint32_t(own.size()) | TIdFTPListTextField::OwnBit, std::uint32_t(Value.size())};
    own.append(Value);
}

// A derived class must visit its own fields too: compaction and detaching move texts, and a field
// not visited would keep an offset to the old place.
void TIdFTPListItem::ForEachText(const std::function<void(TIdFTPListTextField&)>& Visit) {
    Visit(FEntryName);
    Visit(FLocalName);
    Visit(FPermissionText);
}

void TIdFTPListItem::CompactOwnText() {
    // Collected apart, because the fields still to be visited read the old text until the final
    // assignment.
    std::string kept;
    ForEachText([&](TIdFTPListTextField& Field) {
        if (Field.Size == 0 || !(Field.At & TIdFTPListTextField::OwnBit)) return;
        const std::string_view text = Text(Field);
        Field.At = std::uint32_t(kept.size()) | TIdFTPListTextField::OwnBit;
        kept.append(text);
    });
    OwnText() = std::move(kept);
}

void TIdFTPListItem::DetachTexts() {
    if (!FTextInLine) return;
    FTextInLine = false;
    const std::string_view line = RawLine.str();
    ForEachText([&](TIdFTPListTextField& Field) {
        if (Field.Size == 0 || (Field.At & TIdFTPListTextField::OwnBit)) return;
        const std::string_view text = line.substr(Field.At, Field.Size);
        Field = {};
        // The temporary string matters: given the view itself, SetText would find it in the line
        // and point the field back there.
        SetText(Field, std::string(text));
    });
}

std::string& TIdFTPListItem::OwnText() {
    // Always two strings and never resized, so RawLine can go on referring to element 0.
    if (!FOwn) FOwn = std::make_unique<TStrings>(2);
    return (*FOwn)[1];
}

void TIdFTPListItem::SetRawLine(std::string Line) {
    DetachTexts();
    // Called to make sure FOwn exists; its result is not needed.
    OwnText();
    (*FOwn)[0] = std::move(Line);
    RawLine.Refer(*FOwn, 0);
}

void TIdFTPListItem::ReferLine(const TStrings& Lines, std::size_t Index) {
    DetachTexts();
    RawLine.Refer(Lines, Index);
    // Frees the entry's former own line, which RawLine no longer refers to by now.
    if (FOwn) (*FOwn)[0] = std::string();
}

void TIdFTPListItem::SetEntryName(std::string_view Name) {
    // A local name that differs from the entry name by more than case was set on purpose and
    // stays.
    if (!LocalName().empty() && !SameText(LocalName(), EntryName())) {
        SetText(FEntryName, Name);
        return;
    }
    // Name is examined before SetText, because it may view the entry's own text, which an append
    // can move. For the same reason the lower-casing below reads EntryName(). "README" gets the
    // local name "readme"; "ReadMe" shares one stored text for both names.
    bool hasLower = false;
    for (char c : Name) {
        if (c >= 'a' && c <= 'z') {
            hasLower = true;
            break;
        }
    }
    SetText(FEntryName, Name);
    if (hasLower)
        FLocalName = FEntryName;
    else
        SetText(FLocalName, LowerCase(EntryName()));
}

void TIdFTPListItem::Assign(const TIdFTPListItem& Source) {
    // Copies the line, so this entry does not depend on the lines Source's list keeps.
    SetRawLine(Source.RawLine.str());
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
        // Line must be an element of the kept vector itself; only then is the subtraction below a
        // valid index.
        if (!before(&Line, first) && before(&Line, first + FLines->size())) {
            Item.ReferLine(*FLines, std::size_t(&Line - first));
            return;
        }
    }
    Item.SetRawLine(Line);
}

bool TIdDOSAttributes::AddAttributeLetters(const std::string& Text) {
    // Letters take effect in order and stay applied when a later one fails: "RW" ends with
    // Read_Only clear, and "RX" sets it and returns false.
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
    // The result is always six characters wide: 0x21 gives 'A', four spaces and 'R'.
    std::string s = Archive() ? "A  " : "   ";
    s += System() ? 'S' : ' ';
    s += Hidden() ? 'H' : ' ';
    s += Read_Only() ? 'R' : ' ';
    return s;
}

std::string TIdWin32ea::AsString() const {
    // The table's order, not the bits' order, fixes each letter's column; a clear bit leaves a
    // space, so the width is constant.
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
