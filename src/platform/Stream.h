#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A positioned byte stream: the source and destination of transfers.
class TStream {
  public:
    virtual ~TStream() = default;

    // Reads up to Count bytes at the position; 0 at the end.
    virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
    // Writes all Count bytes at the position, raising on failure.
    virtual void Write(const void* Buffer, std::size_t Count) = 0;
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size();
};

// An in-memory stream over a std::string.
class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string Data) : FData(std::move(Data)) {}

    std::size_t Read(void* Buffer, std::size_t Count) override;
    void Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return std::int64_t(FData.size()); }

    const std::string& DataString() const { return FData; }
    void Clear() {
        FData.clear();
        FPosition = 0;
    }

  private:
    std::string FData;
    std::size_t FPosition = 0;
};

// A local file. Unbuffered: callers move data in large chunks.
class TFileStream : public TStream {
  public:
    enum TMode {
        fmCreate,     // create or truncate, read-write
        fmOpenRead,   // existing file, read only, others may read and write
        fmOpenWrite,  // existing file, write only
        fmOpenAppend, // create when missing, write only, positioned at the end
    };
    // Raises EOSError "Cannot open file "<name>". <reason>" on failure.
    TFileStream(const std::string& FileName, TMode Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    void Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override;

  private:
    int FHandle = -1;
    std::string FFileName;
};

bool FileExists(const std::string& FileName);
// Raises EOSError when the file exists and cannot be removed.
void DeleteFileOrRaise(const std::string& FileName);
// The name after the last '/'.
std::string ExtractFileName(const std::string& Path);

} // namespace quillon
