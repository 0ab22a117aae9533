/*
 * Implements seekable byte streams over a string in memory and over a POSIX file descriptor, plus
 * a few file helpers. Reads, writes and seeks share one position, so a transfer goes on where the
 * last call stopped. In the memory stream that position never passes the end of the data, which
 * its Write counts on. File reads and writes repeat when a signal interrupts them; other failures
 * become EOSError with the system's reason.
 */
#include "platform/Stream.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

// Measures by seeking to the end, so the position has to be put back for the next Read or Write.
std::int64_t TStream::Size() {
    const std::int64_t here = Position();
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
    if (FPosition >= FData.size()) return 0;
    const std::size_t n = std::min(Count, FData.size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

void TMemoryStream::Write(const void* Buffer, std::size_t Count) {
    if (Count == 0) return;
    if (FPosition == FData.size()) {
        FData.append(static_cast<const char*>(Buffer), Count);
    } else {
        // With 5 bytes of data, position 3 and Count 4, the data grows to 7: two bytes are
        // overwritten and two are added.
        if (FPosition + Count > FData.size()) FData.resize(FPosition + Count);
        std::memcpy(FData.data() + FPosition, Buffer, Count);
    }
    FPosition += Count;
}

// A target past the end enlarges the data with zero bytes at once: with 5 bytes, Seek(3, soEnd)
// returns 8 and Size is 8 from then on.
std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t base = 0;
    if (Origin == TSeekOrigin::soCurrent) base = std::int64_t(FPosition);
    if (Origin == TSeekOrigin::soEnd) base = std::int64_t(FData.size());
    const std::int64_t target = base + Offset;
    if (target < 0) throw EOSError("Seek before the start of the stream");
    // Seeking past the end leaves a gap that a later write fills with zeros.
    if (std::size_t(target) > FData.size()) FData.resize(std::size_t(target));
    FPosition = std::size_t(target);
    return target;
}

namespace {
[[noreturn]] void raiseFileError(const std::string& what, const std::string& name) {
    throw EOSError(what + " \"" + name + "\". " + std::strerror(errno));
}
} // namespace

TFileStream::TFileStream(const std::string& FileName, TMode Mode) : FFileName(FileName) {
    int flags = O_CLOEXEC;
    switch (Mode) {
    case fmCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case fmOpenRead:
        flags |= O_RDONLY;
        break;
    case fmOpenWrite:
        flags |= O_WRONLY;
        break;
    case fmOpenAppend:
        flags |= O_WRONLY | O_CREAT;
        break;
    }
    FHandle = ::open(FileName.c_str(), flags, 0644);
    if (FHandle < 0) {
        raiseFileError(Mode == fmCreate ? "Cannot create file" : "Cannot open file", FileName);
    }
    // The position is set once and O_APPEND is not used, so a later Seek moves where the next
    // Write lands.
    if (Mode == fmOpenAppend) ::lseek(FHandle, 0, SEEK_END);
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
    for (;;) {
        const ssize_t n = ::read(FHandle, Buffer, Count);
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) raiseFileError("Cannot read file", FFileName);
    }
}

void TFileStream::Write(const void* Buffer, std::size_t Count) {
    const char* p = static_cast<const char*>(Buffer);
    // write may take fewer bytes than offered, so the loop goes on with the rest.
    while (Count > 0) {
        const ssize_t n = ::write(FHandle, p, Count);
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseFileError("Cannot write file", FFileName);
        }
        p += n;
        Count -= std::size_t(n);
    }
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t r = ::lseek(FHandle, off_t(Offset), whence);
    if (r < 0) raiseFileError("Cannot seek in file", FFileName);
    return std::int64_t(r);
}

// Asks the descriptor, so unlike the base version it does not move the position.
std::int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) raiseFileError("Cannot read the size of file", FFileName);
    return std::int64_t(st.st_size);
}

bool FileExists(const std::string& FileName) {
    struct stat st {};
    return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A file that is already gone counts as deleted.
void DeleteFileOrRaise(const std::string& FileName) {
    if (::unlink(FileName.c_str()) != 0 && errno != ENOENT) {
        raiseFileError("Cannot delete file", FileName);
    }
}

// "a/b.txt" gives "b.txt", "a/" gives an empty name, and a path without a slash comes back whole.
std::string ExtractFileName(const std::string& Path) {
    const auto slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

} // namespace quillon
