#include "ftp/IdOTPCalculator.h"

#include "ftp/IdFTPCommon.h"
#include "platform/Text.h"

// MD4 is not offered by OpenSSL 3's default provider; the low-level call still computes it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstring>

namespace quillon {

namespace {

std::uint64_t fromBytes(const unsigned char* b) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
}

// One RFC 2289 step: hash the input and fold the digest to 64 bits.
std::uint64_t foldedHash(TIdOTPHash Hash, const unsigned char* data, std::size_t size) {
    unsigned char folded[8];
    if (Hash == otpSHA1) {
        unsigned char d[SHA_DIGEST_LENGTH];
        SHA1(data, size, d);
        // The RFC folds the five digest words as host-order (little-endian) 32-bit integers and
        // outputs their bytes in memory order; the published test vectors depend on it.
        std::uint32_t w[5];
        for (int i = 0; i < 5; ++i) {
            w[i] = std::uint32_t(d[4 * i]) << 24 | std::uint32_t(d[4 * i + 1]) << 16 |
                   std::uint32_t(d[4 * i + 2]) << 8 | std::uint32_t(d[4 * i + 3]);
        }
        const std::uint32_t a = w[0] ^ w[2] ^ w[4];
        const std::uint32_t b = w[1] ^ w[3];
        for (int i = 0; i < 4; ++i) {
            folded[i] = std::uint8_t(a >> (8 * i));
            folded[4 + i] = std::uint8_t(b >> (8 * i));
        }
    } else {
        unsigned char d[16];
        if (Hash == otpMD4) {
            MD4(data, size, d);
        } else {
            MD5(data, size, d);
        }
        for (int i = 0; i < 8; ++i)
            folded[i] = d[i] ^ d[i + 8];
    }
    return fromBytes(folded);
}

void toBytes(std::uint64_t v, unsigned char* b) {
    for (int i = 7; i >= 0; --i) {
        b[i] = std::uint8_t(v & 0xFF);
        v >>= 8;
    }
}

} // namespace

std::uint64_t ComputeOTP(TIdOTPHash Hash, std::string_view Seed, std::string_view PassPhrase,
                         int Count) {
    std::string input;
    input.reserve(Seed.size() + PassPhrase.size());
    for (char c : Seed)
        input += char(std::tolower(static_cast<unsigned char>(c)));
    input.append(PassPhrase);
    std::uint64_t key =
        foldedHash(Hash, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    unsigned char bytes[8];
    for (int i = 0; i < Count; ++i) {
        toBytes(key, bytes);
        key = foldedHash(Hash, bytes, 8);
    }
    return key;
}

std::string OTPToSixWords(std::uint64_t Key) {
    // Two checksum bits: the sum of the key's 2-bit pairs.
    unsigned parity = 0;
    for (int i = 0; i < 64; i += 2)
        parity += unsigned(Key >> i) & 3;
    const char* const* dictionary = OTPDictionary();
    std::string words;
    for (int w = 0; w < 6; ++w) {
        // Bits 11*w .. 11*w+10 of the 66-bit value key||parity, counted from the top.
        const int shift = 66 - 11 * (w + 1);
        unsigned index;
        if (shift >= 2) {
            index = unsigned(Key >> (shift - 2)) & 0x7FF;
        } else {
            index = unsigned((Key << (2 - shift)) | (parity & 3)) & 0x7FF;
        }
        if (w) words += ' ';
        words += dictionary[index];
    }
    return words;
}

std::string OTPToHex(std::uint64_t Key) {
    unsigned char bytes[8];
    for (int i = 7; i >= 0; --i, Key >>= 8)
        bytes[i] = static_cast<unsigned char>(Key & 0xFF);
    return HexEncode(bytes, sizeof bytes, true);
}

std::string GenerateSixWordKey(std::string_view Method, std::string_view Seed,
                               std::string_view PassPhrase, int Count) {
    TIdOTPHash hash;
    if (Method == "md4") {
        hash = otpMD4;
    } else if (Method == "md5") {
        hash = otpMD5;
    } else if (Method == "sha1") {
        hash = otpSHA1;
    } else {
        throw EIdFTPUnknownOTPMethodException();
    }
    return OTPToSixWords(ComputeOTP(hash, Seed, PassPhrase, Count));
}

} // namespace quillon
