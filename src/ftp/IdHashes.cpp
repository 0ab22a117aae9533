/*
 * Hashes a section of a stream from its current position, holding one chunk in memory at a time.
 * The SHA-1 and MD5 functions share an OpenSSL digest loop, the CRC uses zlib, and both take their
 * bytes from the same chunked reader, which leaves the stream after the last byte read.
 */
#include "ftp/IdHashes.h"

#include "platform/Exceptions.h"
#include "platform/Text.h"

#include <memory>
#include <openssl/evp.h>
#include <zlib.h>

namespace quillon {

namespace {

constexpr std::size_t chunkSize = 256 * 1024;

// Feeds Count bytes of Source (fewer when it ends early) to Consume in large chunks.
template <typename F> void readRange(TStream& Source, std::int64_t Count, F&& Consume) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
    while (Count > 0) {
        const std::size_t want = std::size_t(std::min<std::int64_t>(Count, chunkSize));
        const std::size_t got = Source.Read(buffer.get(), want);
        if (got == 0) break;
        Consume(buffer.get(), got);
        // A read may return less than asked, so what arrived is subtracted: 600000 bytes take at
        // least three rounds.
        Count -= std::int64_t(got);
    }
}

std::string evpHex(const EVP_MD* md, TStream& Source, std::int64_t Count) {
    // The deleter frees the context on the exception paths too.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        throw EIdException("Cannot start the digest");
    }
    readRange(Source, Count, [&](const unsigned char* data, std::size_t size) {
        EVP_DigestUpdate(ctx.get(), data, size);
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &size);
    return HexEncode(digest, size, true);
}

} // namespace

std::string HashSHA1Hex(TStream& Source, std::int64_t Count) {
    return evpHex(EVP_sha1(), Source, Count);
}

std::string HashMD5Hex(TStream& Source, std::int64_t Count) {
    return evpHex(EVP_md5(), Source, Count);
}

std::string HashCRC32Hex(TStream& Source, std::int64_t Count) {
    uLong crc = crc32(0L, Z_NULL, 0);
    readRange(Source, Count, [&](const unsigned char* data, std::size_t size) {
        crc = crc32(crc, data, uInt(size));
    });
    char text[16];
    // Four digits are a minimum: 2B becomes "002B", while 1A2B3C keeps its six.
    std::snprintf(text, sizeof text, "%04lX", static_cast<unsigned long>(crc));
    return text;
}

} // namespace quillon
