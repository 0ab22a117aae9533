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

// An entry's line: one of the listing's kept lines, referred to where the entry's list keeps
// them (TIdFTPListItems::KeepLines), or a text of its own. Reads as the std::string it holds.
class TIdFTPListLine {
  public:
    TIdFTPListLine() = default;
    // A copy holds the text: it may outlive the lines the original refers to.
    TIdFTPListLine(const TIdFTPListLine& Other) { *this = Other; }
    TIdFTPListLine& operator=(const TIdFTPListLine& Other) {
        if (this != &Other) *this = Other.str();
        return *this;
    }
    TIdFTPListLine& operator=(std::string Text) {
        FLines = nullptr;
        if (FOwn)
            *FOwn = std::move(Text);
        else
            FOwn = std::make_unique<std::string>(std::move(Text));
        return *this;
    }
    // Refers to Lines[Index]; Lines must outlive the entry (its list keeps them).
    void Refer(const TStrings& Lines, std::size_t Index) {
        FOwn.reset();
        FLines = &Lines;
        FIndex = Index;
    }

    const std::string& str() const {
        static const std::string empty;
        return FLines ? (*FLines)[FIndex] : FOwn ? *FOwn : empty;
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
    const TStrings* FLines = nullptr;
    std::size_t FIndex = 0;
    std::unique_ptr<std::string> FOwn;
};

// One parsed directory entry.
class TIdFTPListItem {
  public:
    TIdFTPListItem() = default;
    TIdFTPListItem(const TIdFTPListItem&) = delete;
    TIdFTPListItem& operator=(const TIdFTPListItem&) = delete;
    virtual ~TIdFTPListItem() = default;

    std::int64_t ByteSize = 0;
    TIdFTPListLine RawLine;
    std::string LocalName;
    bool HasSize = true;
    bool HasModifiedTime = true;
    TDateTime ModifiedTime = 0;
    TDateTime ModifiedTimeUtc = 0;
    TIdEntryKind EntryKind = ekFile;
    std::string PermissionText;
    TIdTimePrecision ModifiedPrecision = tpUnstated;

    const std::string& EntryName() const { return FEntryName; }
    // Sets the name and derives LocalName from it (an all-upper-case name is stored lower-cased).
    void SetEntryName(const std::string& Name);
    void SetEntryName(std::string&& Name);
    // Copies RawLine, EntryKind, ByteSize, ModifiedTime and its precision, then the name through
    // SetEntryName.
    void Assign(const TIdFTPListItem& Source);

  private:
    std::string FEntryName;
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
    std::string OwnerName;
};

class TIdRecFTPListItem : public TIdFTPListItem {
  public:
    int RecordLength = 0;
    std::string RecordFormat;
    int RecordCount = 0;
};

class TIdUnixPermFTPListItem : public TIdOwnerFTPListItem {
  public:
    std::string UserPerms;
    std::string GroupPerms;
    std::string OtherPerms;
};

class TIdUnixBaseFTPListItem : public TIdUnixPermFTPListItem {
  public:
    int LinkCount = 0;
    std::string GroupName;
    std::string LinkTarget;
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
