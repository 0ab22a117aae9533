#pragma once

#include "platform/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillon {

// Ordinals are fixed: stored and compared as numbers elsewhere.
enum TIdEntryKind : std::uint8_t {
    ekDirectory = 0,
    ekFile = 1,
    ekSymbolicLink = 2,
    ekSymbolicLinkDir = 3,
    ekBlockDevice = 4,
    ekCharDevice = 5,
    ekFifo = 6,
    ekSocket = 7,
};

// How finely an entry's ModifiedTime was listed: many layouts give only the minute, a dated
// entry without a time only the day. ModifiedTime holds the time as listed, with no marker.
enum TIdTimePrecision : std::uint8_t {
    tpUnstated = 0, // the parser does not say
    tpDay = 1,
    tpMinute = 2,
    tpSecond = 3,
};

using TStrings = std::vector<std::string>;

class TIdFTPListItem;
class TIdFTPListItems;

// An entry's line: one of the listing's kept lines, referred to where the entry's list keeps
// them (TIdFTPListItems::KeepLines), or the entry's own. Reads as the std::string it holds; only
// its entry changes it (TIdFTPListItem::SetRawLine), as the entry's texts may lie in it.
class TIdFTPListLine {
  public:
    TIdFTPListLine() = default;
    TIdFTPListLine(const TIdFTPListLine&) = delete;
    TIdFTPListLine& operator=(const TIdFTPListLine&) = delete;

    const std::string& str() const {
        static const std::string empty;
        return FLines ? (*FLines)[FIndex] : empty;
    }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }

    friend bool operator==(const TIdFTPListLine& A, const TIdFTPListLine& B) {
        return A.str() == B.str();
    }
    friend bool operator==(const TIdFTPListLine& A, std::string_view B) { return A.str() == B; }
    friend std::ostream& operator<<(std::ostream& Out, const TIdFTPListLine& Line) {
        return Out << Line.str();
    }

  private:
    friend class TIdFTPListItem;

    // Refers to Lines[Index]; Lines must outlive the entry. By index: the lines of a listing
    // still arriving grow.
    void Refer(const TStrings& Lines, std::size_t Index) {
        FLines = &Lines;
        FIndex = Index;
    }

    const TStrings* FLines = nullptr;
    std::size_t FIndex = 0;
};

// A text of an entry, read where it lies: a view that converts to a std::string where one is
// wanted and joins strings with +, as the strings the entry once held.
class TIdFTPListText : public std::string_view {
  public:
    using std::string_view::basic_string_view;
    TIdFTPListText(std::string_view Text) : std::string_view(Text) {}
    operator std::string() const { return std::string(*this); }

    friend std::string operator+(std::string A, TIdFTPListText B) { return A.append(B); }
    friend std::string operator+(const char* A, TIdFTPListText B) {
        return std::string(A).append(B);
    }
    friend std::string operator+(TIdFTPListText A, std::string_view B) {
        return std::string(A).append(B);
    }
};

// Where an entry keeps one of its texts: a piece of its line, or of the text of its own that
// holds what the line does not (a name joined from two lines, a field of MLSD's facts).
struct TIdFTPListTextField {
    static constexpr std::uint32_t OwnBit = 0x80000000u;
    std::uint32_t At = 0; // OwnBit set: in the entry's own text
    std::uint32_t Size = 0;
};

// One parsed directory entry. Its texts are read where they lie, mostly in its line, so an
// entry costs its numbers and a few offsets; each is set from any text, and a text that is not
// a piece of the line is copied into the entry.
class TIdFTPListItem {
  public:
    TIdFTPListItem() = default;
    TIdFTPListItem(const TIdFTPListItem&) = delete;
    TIdFTPListItem& operator=(const TIdFTPListItem&) = delete;
    virtual ~TIdFTPListItem() = default;

    std::int64_t ByteSize = 0;
    TIdFTPListLine RawLine;
    TDateTime ModifiedTime = 0;
    TDateTime ModifiedTimeUtc = 0;

    TIdFTPListText EntryName() const { return Text(FEntryName); }
    // Sets the name and derives LocalName from it (an all-upper-case name is stored lower-cased),
    // unless a local name of another spelling was set before.
    void SetEntryName(std::string_view Name);
    TIdFTPListText LocalName() const { return Text(FLocalName); }
    void SetLocalName(std::string_view Name) { SetText(FLocalName, Name); }
    TIdFTPListText PermissionText() const { return Text(FPermissionText); }
    void SetPermissionText(std::string_view Text) { SetText(FPermissionText, Text); }

    // Gives the entry the line Line; texts that lay in the old line are kept.
    void SetRawLine(std::string Line);
    // Copies RawLine, EntryKind, ByteSize, ModifiedTime and its precision, then the name through
    // SetEntryName.
    void Assign(const TIdFTPListItem& Source);

  protected:
    TIdFTPListText Text(TIdFTPListTextField Field) const;
    void SetText(TIdFTPListTextField& Field, std::string_view Value);
    // Visits every text field of the entry; a class with fields of its own adds them to its
    // base's.
    virtual void ForEachText(const std::function<void(TIdFTPListTextField&)>& Visit);

  private:
    friend class TIdFTPListItems;

    void ReferLine(const TStrings& Lines, std::size_t Index);
    std::string& OwnText();
    // Copies the texts that lie in the line into the entry's own text, before the line changes.
    void DetachTexts();
    // Drops what no field reads any more from the entry's own text.
    void CompactOwnText();

    // [0]: the line when it is the entry's own; [1]: the texts that are not in the line.
    std::unique_ptr<TStrings> FOwn;
    TIdFTPListTextField FEntryName;
    TIdFTPListTextField FLocalName;
    TIdFTPListTextField FPermissionText;

  public:
    // Declared after the texts, where they fill the space an entry's alignment leaves anyway.
    bool HasSize = true;
    bool HasModifiedTime = true;
    TIdEntryKind EntryKind = ekFile;
    TIdTimePrecision ModifiedPrecision = tpUnstated;

  private:
    bool FTextInLine = false; // some field reads from the line
};

// The owning, ordered list of entries a parser fills.
class TIdFTPListItems {
  public:
    TIdFTPListItems() = default;
    TIdFTPListItems(const TIdFTPListItems&) = delete;
    TIdFTPListItems& operator=(const TIdFTPListItems&) = delete;
    TIdFTPListItems(TIdFTPListItems&&) noexcept = default;
    TIdFTPListItems& operator=(TIdFTPListItems&&) noexcept = default;

    // Appends a new entry of the list's default class.
    TIdFTPListItem& Add() { return Add<TIdFTPListItem>(); }
    template <typename T> T& Add() {
        static_assert(std::has_virtual_destructor_v<T>);
        if (FReceiver && FItems.size() >= FHandOffSize) HandOff();
        auto item = std::make_unique<T>();
        T& added = *item;
        FItems.push_back(std::move(item));
        return added;
    }
    void Clear() {
        FItems.clear();
        FSkipped = 0;
        FUncertain = 0;
    }
    // Drops the newest entry: a parser that finds its line unreadable, or that reads it again
    // together with the next line, takes it back. The newest entry is never handed off yet.
    void DeleteLast() {
        if (!FItems.empty()) FItems.pop_back();
    }

    // The listing's lines, kept for as long as the list: an entry made of one of them refers to
    // it instead of holding a copy (SetRawLine).
    void KeepLines(std::shared_ptr<const TStrings> Lines) { FLines = std::move(Lines); }
    // Gives Item the text Line: a reference when Line is one of the kept lines.
    void SetRawLine(TIdFTPListItem& Item, const std::string& Line) const;

    // Lines of the listing that made no entry because they could not be read, so a caller can
    // say how many were not understood. Counted across hand-offs; Clear starts again.
    int SkippedLines() const { return FSkipped; }
    void NoteSkippedLine() { ++FSkipped; }
    // Entries kept although their line did not fit the parser's layout in full; detection
    // counts them against the parser.
    int UncertainEntries() const { return FUncertain; }
    void NoteUncertainEntry() { ++FUncertain; }

    // For a listing too large to keep: once BlockSize entries are made, the next Add first hands
    // them to Receiver and clears the list, so the same memory serves the whole listing. Handing
    // over only on Add leaves a parser free to complete the newest entry from a later line.
    // Finish() hands over the rest. An empty Receiver keeps every entry again.
    using TReceiver = std::function<void(const TIdFTPListItems& Block)>;
    void HandOffEvery(std::size_t BlockSize, TReceiver Receiver) {
        FHandOffSize = BlockSize == 0 ? 1 : BlockSize;
        FReceiver = std::move(Receiver);
    }
    bool HandsOff() const { return bool(FReceiver); }
    void Finish() {
        if (FReceiver && !FItems.empty()) HandOff();
    }
    int Count() const { return int(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    TIdFTPListItem& operator[](int Index) { return *FItems.at(std::size_t(Index)); }
    const TIdFTPListItem& operator[](int Index) const { return *FItems.at(std::size_t(Index)); }
    void Reserve(std::size_t n) { FItems.reserve(n); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

  private:
    void HandOff() {
        FReceiver(*this);
        FItems.clear();
    }

    // Declared before the entries, so destroyed after them.
    std::shared_ptr<const TStrings> FLines;
    std::vector<std::unique_ptr<TIdFTPListItem>> FItems;
    TReceiver FReceiver;
    std::size_t FHandOffSize = 0;
    int FSkipped = 0;
    int FUncertain = 0;
};

// Windows file attribute word with Boolean views of its bits.
class TIdDOSAttributes {
  public:
    virtual ~TIdDOSAttributes() = default;

    std::uint32_t FileAttributes = 0;

    bool Read_Only() const { return Bit(0x1); }
    void SetRead_Only(bool v) { SetBit(0x1, v); }
    bool Hidden() const { return Bit(0x2); }
    void SetHidden(bool v) { SetBit(0x2, v); }
    bool System() const { return Bit(0x4); }
    void SetSystem(bool v) { SetBit(0x4, v); }
    bool Directory() const { return Bit(0x10); }
    void SetDirectory(bool v) { SetBit(0x10, v); }
    bool Archive() const { return Bit(0x20); }
    void SetArchive(bool v) { SetBit(0x20, v); }
    bool Normal() const { return Bit(0x80); }
    void SetNormal(bool v) { SetBit(0x80, v); }

    void Assign(const TIdDOSAttributes& Source) { FileAttributes = Source.FileAttributes; }

    // R, A, S, H set their bits, W clears Read_Only, '-' and D change nothing (any case);
    // false at the first other character.
    bool AddAttributeLetters(const std::string& Text);

    virtual std::string AsString() const;

  protected:
    bool Bit(std::uint32_t b) const { return (FileAttributes & b) != 0; }
    void SetBit(std::uint32_t b, bool v) {
        FileAttributes = v ? (FileAttributes | b) : (FileAttributes & ~b);
    }
};

class TIdWin32ea : public TIdDOSAttributes {
  public:
    bool Device() const { return Bit(0x40); }
    void SetDevice(bool v) { SetBit(0x40, v); }
    bool Temporary() const { return Bit(0x100); }
    void SetTemporary(bool v) { SetBit(0x100, v); }
    bool SparseFile() const { return Bit(0x200); }
    void SetSparseFile(bool v) { SetBit(0x200, v); }
    bool ReparsePoint() const { return Bit(0x400); }
    void SetReparsePoint(bool v) { SetBit(0x400, v); }
    bool Compressed() const { return Bit(0x800); }
    void SetCompressed(bool v) { SetBit(0x800, v); }
    bool Offline() const { return Bit(0x1000); }
    void SetOffline(bool v) { SetBit(0x1000, v); }
    bool NotContextIndexed() const { return Bit(0x2000); }
    void SetNotContextIndexed(bool v) { SetBit(0x2000, v); }
    bool Encrypted() const { return Bit(0x4000); }
    void SetEncrypted(bool v) { SetBit(0x4000, v); }

    std::string AsString() const override;
};

// Shared entry bases.

class TIdMinimalFTPListItem : public TIdFTPListItem {
  public:
    TIdMinimalFTPListItem() {
        HasSize = false;
        HasModifiedTime = false;
    }
};

class TIdCreationDateFTPListItem : public TIdFTPListItem {
  public:
    TIdCreationDateFTPListItem() {
        HasSize = false;
        HasModifiedTime = false;
    }
    TDateTime CreationTime = 0;
};

class TIdOwnerFTPListItem : public TIdFTPListItem {
  public:
    TIdFTPListText OwnerName() const { return Text(FOwnerName); }
    void SetOwnerName(std::string_view Name) { SetText(FOwnerName, Name); }

  protected:
    void ForEachText(const std::function<void(TIdFTPListTextField&)>& Visit) override {
        TIdFTPListItem::ForEachText(Visit);
        Visit(FOwnerName);
    }

  private:
    TIdFTPListTextField FOwnerName;
};

class TIdRecFTPListItem : public TIdFTPListItem {
  public:
    int RecordLength = 0;
    std::string RecordFormat;
    int RecordCount = 0;
};

class TIdUnixPermFTPListItem : public TIdOwnerFTPListItem {
  public:
    TIdFTPListText UserPerms() const { return Text(FUserPerms); }
    void SetUserPerms(std::string_view Perms) { SetText(FUserPerms, Perms); }
    TIdFTPListText GroupPerms() const { return Text(FGroupPerms); }
    void SetGroupPerms(std::string_view Perms) { SetText(FGroupPerms, Perms); }
    TIdFTPListText OtherPerms() const { return Text(FOtherPerms); }
    void SetOtherPerms(std::string_view Perms) { SetText(FOtherPerms, Perms); }

  protected:
    void ForEachText(const std::function<void(TIdFTPListTextField&)>& Visit) override {
        TIdOwnerFTPListItem::ForEachText(Visit);
        Visit(FUserPerms);
        Visit(FGroupPerms);
        Visit(FOtherPerms);
    }

  private:
    TIdFTPListTextField FUserPerms;
    TIdFTPListTextField FGroupPerms;
    TIdFTPListTextField FOtherPerms;
};

class TIdUnixBaseFTPListItem : public TIdUnixPermFTPListItem {
  public:
    int LinkCount = 0;
    TIdFTPListText GroupName() const { return Text(FGroupName); }
    void SetGroupName(std::string_view Name) { SetText(FGroupName, Name); }
    TIdFTPListText LinkTarget() const { return Text(FLinkTarget); }
    void SetLinkTarget(std::string_view Target) { SetText(FLinkTarget, Target); }

  protected:
    void ForEachText(const std::function<void(TIdFTPListTextField&)>& Visit) override {
        TIdUnixPermFTPListItem::ForEachText(Visit);
        Visit(FGroupName);
        Visit(FLinkTarget);
    }

  private:
    TIdFTPListTextField FGroupName;
    TIdFTPListTextField FLinkTarget;
};

class TIdNovellBaseFTPListItem : public TIdOwnerFTPListItem {
  public:
    std::string RightsText;
};

class TIdDOSBaseFTPListItem : public TIdFTPListItem {
  public:
    TIdDOSAttributes Attributes;
};

} // namespace quillon
