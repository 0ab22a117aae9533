#pragma once

#include "platform/BulkMemory.h"
#include "platform/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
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

using TStrings = std::vector<std::string>;

// One parsed directory entry.
class TIdFTPListItem {
  public:
    TIdFTPListItem() = default;
    TIdFTPListItem(const TIdFTPListItem&) = delete;
    TIdFTPListItem& operator=(const TIdFTPListItem&) = delete;
    virtual ~TIdFTPListItem() = default;

    std::int64_t ByteSize = 0;
    std::string RawLine;
    std::string LocalName;
    bool HasSize = true;
    bool HasModifiedTime = true;
    TDateTime ModifiedTime = 0;
    TDateTime ModifiedTimeUtc = 0;
    TIdEntryKind EntryKind = ekFile;
    std::string PermissionText;

    const std::string& EntryName() const { return FEntryName; }
    // Sets the name and derives LocalName from it (an all-upper-case name is stored lower-cased).
    void SetEntryName(const std::string& Name);
    void SetEntryName(std::string&& Name);
    // Copies RawLine, EntryKind, ByteSize and ModifiedTime, then the name through SetEntryName.
    void Assign(const TIdFTPListItem& Source);

  private:
    std::string FEntryName;
};

// The owning, ordered list of entries a parser fills. The entries live in blocks the list owns
// rather than in one heap allocation each: a listing of a million entries spent a large part of
// its parse time allocating them.
class TIdFTPListItems {
    // Runs the destructor only; the list's blocks hold the memory.
    struct DestroyEntry {
        void operator()(TIdFTPListItem* Item) const noexcept { Item->~TIdFTPListItem(); }
    };
    using Entry = std::unique_ptr<TIdFTPListItem, DestroyEntry>;

  public:
    TIdFTPListItems() = default;
    TIdFTPListItems(const TIdFTPListItems&) = delete;
    TIdFTPListItems& operator=(const TIdFTPListItems&) = delete;
    TIdFTPListItems(TIdFTPListItems&&) noexcept = default;
    TIdFTPListItems& operator=(TIdFTPListItems&& Other) noexcept {
        if (this != &Other) {
            FItems.clear(); // before the blocks they live in
            FBlocks = std::move(Other.FBlocks);
            FReuse = std::move(Other.FReuse);
            FReuseSize = Other.FReuseSize;
            FBlockBytes = Other.FBlockBytes;
            FItems = std::move(Other.FItems);
            FReceiver = std::move(Other.FReceiver);
            FHandOffSize = Other.FHandOffSize;
            FSkipped = Other.FSkipped;
            FUncertain = Other.FUncertain;
        }
        return *this;
    }
    ~TIdFTPListItems() { FItems.clear(); }

    // Appends a new entry of the list's default class.
    TIdFTPListItem& Add() { return Add<TIdFTPListItem>(); }
    template <typename T> T& Add() {
        static_assert(std::has_virtual_destructor_v<T>);
        if (FReceiver && FItems.size() >= FHandOffSize) HandOff();
        if (!FBlocks)
            FBlocks = std::make_unique<std::pmr::monotonic_buffer_resource>(std::size_t(16) << 10,
                                                                            BulkMemoryResource());
        T* item = new (FBlocks->allocate(sizeof(T), alignof(T))) T();
        FBlockBytes += sizeof(T) + alignof(T);
        FItems.push_back(Entry(item));
        return *item;
    }
    void Clear() {
        FItems.clear();
        if (FBlocks) FBlocks->release();
        FBlockBytes = 0;
        FSkipped = 0;
        FUncertain = 0;
    }
    // Drops the newest entry: a parser that finds its line unreadable, or that reads it again
    // together with the next line, takes it back. The newest entry is never handed off yet.
    void DeleteLast() {
        if (!FItems.empty()) FItems.pop_back();
    }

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
        // Fresh memory costs a page fault per page: the next block reuses one buffer instead.
        if (FBlockBytes > FReuseSize) {
            FBlocks.reset();
            FReuseSize = FBlockBytes + FBlockBytes / 4;
            FReuse = std::make_unique_for_overwrite<std::byte[]>(FReuseSize);
            FBlocks =
                std::make_unique<std::pmr::monotonic_buffer_resource>(FReuse.get(), FReuseSize);
        } else {
            FBlocks->release(); // back to the start of the buffer
        }
        FBlockBytes = 0;
    }

    // Declared before the entries, so destroyed after them; the buffer outlives the blocks.
    std::unique_ptr<std::byte[]> FReuse;
    std::size_t FReuseSize = 0;
    std::size_t FBlockBytes = 0; // what the entries since the last hand-off took
    std::unique_ptr<std::pmr::monotonic_buffer_resource> FBlocks;
    std::vector<Entry> FItems;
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
