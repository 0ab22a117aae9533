/*
 * Deflates a stream onto an FTP data connection and inflates what such a connection delivers back
 * into a stream. Both directions work block by block through one input and one output buffer, so
 * memory use does not grow with the transfer. Progress goes to the connection's WorkEvents,
 * counted in uncompressed bytes; an exception skips OnWorkEnd. Small guard structs release the
 * zlib state on every way out.
 */
#include "ftp/IdZLibCompressor.h"

#include "ftp/IdFTP.h"

#include <zlib.h>

#include <memory>
#include <string>

namespace quillon {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string zlibError(const z_stream& Z, int Code) {
    if (Z.msg) return Z.msg;
    return zError(Code);
}

// Open is set only once init has succeeded, so the destructor never ends a state that was not set
// up. Do not copy or move it after that: zlib's internal state points back to Z.
struct Deflater {
    z_stream Z{};
    bool Open = false;
    ~Deflater() {
        if (Open) deflateEnd(&Z);
    }
};

struct Inflater {
    z_stream Z{};
    bool Open = false;
    ~Inflater() {
        if (Open) inflateEnd(&Z);
    }
};

} // namespace

void TIdZLibCompressor::CompressFTPToIO(TStream& Source, TIdTCPConnection& Data, int Level,
                                        int WindowBits, int MemLevel, int Strategy) {
    Deflater d;
    const int init = deflateInit2(&d.Z, Level, Z_DEFLATED, WindowBits, MemLevel, Strategy);
    if (init != Z_OK) {
        throw EIdException("Invalid compression settings (level " + std::to_string(Level) +
                           ", window bits " + std::to_string(WindowBits) + ", memory level " +
                           std::to_string(MemLevel) + ", strategy " + std::to_string(Strategy) +
                           "): " + zlibError(d.Z, init));
    }
    d.Open = true;
    // Only what lies beyond the current position is sent: size 1000 at position 400 gives 600, and
    // a position past the end gives 0.
    const std::int64_t total = std::max<std::int64_t>(0, Source.Size() - Source.Position());
    auto in = std::make_unique<unsigned char[]>(kChunk);
    auto out = std::make_unique<unsigned char[]>(kChunk);
    std::int64_t done = 0;
    if (Data.WorkEvents.OnWorkBegin) Data.WorkEvents.OnWorkBegin(wmWrite, total);
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t got = Source.Read(in.get(), kChunk);
        // An empty read marks the end of the source. That last pass has no input but makes deflate
        // write its held-back output and the trailer, so even an empty source yields a complete
        // stream.
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        d.Z.next_in = in.get();
        d.Z.avail_in = uInt(got);
        // A full output buffer may mean more is pending, so deflate runs until it leaves room. By
        // then it has taken all input, and the next pass may overwrite the buffer.
        do {
            d.Z.next_out = out.get();
            d.Z.avail_out = uInt(kChunk);
            const int r = deflate(&d.Z, flush);
            if (r == Z_STREAM_ERROR) throw EIdException("Compression failed: " + zlibError(d.Z, r));
            const std::size_t have = kChunk - d.Z.avail_out;
            if (have) Data.Write(out.get(), have);
        } while (d.Z.avail_out == 0);
        done += std::int64_t(got);
        if (got && Data.WorkEvents.OnWork) Data.WorkEvents.OnWork(wmWrite, done);
    } while (flush != Z_FINISH);
    if (Data.WorkEvents.OnWorkEnd) Data.WorkEvents.OnWorkEnd(wmWrite);
}

void TIdZLibCompressor::DecompressFTPFromIO(TIdTCPConnection& Data, TStream& Dest, int WindowBits) {
    Inflater f;
    const int init = inflateInit2(&f.Z, WindowBits);
    if (init != Z_OK) {
        throw EIdException("Invalid window bits for decompression (" + std::to_string(WindowBits) +
                           "): " + zlibError(f.Z, init));
    }
    f.Open = true;
    auto in = std::make_unique<unsigned char[]>(kChunk);
    auto out = std::make_unique<unsigned char[]>(kChunk);
    const int wait = Data.ReadTimeout > 0 ? Data.ReadTimeout : -1;
    std::int64_t written = 0;
    bool received = false;
    bool ended = false; // the last byte received completed a deflate stream
    if (Data.WorkEvents.OnWorkBegin) Data.WorkEvents.OnWorkBegin(wmRead, 0);
    for (;;) {
        const auto got = Data.Reader().ReadSome(reinterpret_cast<char*>(in.get()), kChunk, wait);
        if (!got) throw EIdReadTimeout();
        if (*got == 0) break;
        received = true;
        f.Z.next_in = in.get();
        f.Z.avail_in = uInt(*got);
        while (f.Z.avail_in > 0) {
            // The reset waits until more input turns up, so ended stays true when the data stops
            // right after a complete stream.
            if (ended) {
                // Another stream follows (some servers restart it); keep decoding.
                inflateReset(&f.Z);
                ended = false;
            }
            f.Z.next_out = out.get();
            f.Z.avail_out = uInt(kChunk);
            const int r = inflate(&f.Z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
                throw EIdException("The server sent damaged compressed data: " + zlibError(f.Z, r));
            }
            const std::size_t have = kChunk - f.Z.avail_out;
            if (have) {
                Dest.Write(out.get(), have);
                written += std::int64_t(have);
            }
            if (r == Z_STREAM_END) ended = true;
            // No progress is possible without more input, so wait for the next block.
            if (r == Z_BUF_ERROR && have == 0) break;
        }
        if (Data.WorkEvents.OnWork) Data.WorkEvents.OnWork(wmRead, written);
    }
    // Flush whatever output a complete input still holds back.
    while (received && !ended) {
        f.Z.next_in = nullptr;
        f.Z.avail_in = 0;
        f.Z.next_out = out.get();
        f.Z.avail_out = uInt(kChunk);
        const int r = inflate(&f.Z, Z_NO_FLUSH);
        const std::size_t have = kChunk - f.Z.avail_out;
        if (have) Dest.Write(out.get(), have);
        if (r == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Neither output nor an end marker means the input stopped mid-stream.
        if (have == 0) break;
    }
    // A connection that closes without sending a byte counts as an empty file. After a truncation,
    // Dest keeps what was already written.
    if (received && !ended) throw EIdCompressedDataTruncated();
    if (Data.WorkEvents.OnWorkEnd) Data.WorkEvents.OnWorkEnd(wmRead);
}

void AttachCompressor(TIdFTP& Ftp) {
    Ftp.SetCompressor(std::make_unique<TIdZLibCompressor>());
}

} // namespace quillon
