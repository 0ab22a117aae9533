/*
 * Carries names between a legacy character set and UTF-8 through a pair of iconv descriptors, one
 * for each direction. Decoding tries the whole name first and accepts it only if it converts back
 * to the same bytes; otherwise it goes character by character and turns what fails into
 * private-use escapes. Encoding splits the text at those escapes, converts the runs between them
 * and puts the raw bytes back. Both hold the codec's mutex throughout, since they share the
 * descriptors and their conversion state.
 */
#include "platform/NameCodec.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <strings.h>

namespace quillon {

const std::vector<TIdCharsetName>& LegacyCharsets() {
    // CP932 for Shift_JIS: iconv's SHIFT_JIS reads 0x5C as a yen sign and 0x7E as an overline,
    // which would turn every "\" and "~" of a path into another character.
    static const std::vector<TIdCharsetName> sets{
        {"ISO-8859-1", "ISO-8859-1"},
        {"ISO-8859-15", "ISO-8859-15"},
        {"Windows-1250", "CP1250"},
        {"Windows-1251", "CP1251"},
        {"Windows-1252", "CP1252"},
        {"KOI8-R", "KOI8-R"},
        {"Shift_JIS", "CP932"},
        {"EUC-JP", "EUC-JP"},
        {"GBK", "GBK"},
        {"Big5", "BIG5"},
        {"EUC-KR", "EUC-KR"},
    };
    return sets;
}

// strcasecmp needs a terminated string, which a string_view does not promise, hence the copy. The
// pointer returned leads into the static list, which is never changed.
const TIdCharsetName* FindCharset(std::string_view Name) {
    const std::string name(Name);
    for (const auto& set : LegacyCharsets())
        if (::strcasecmp(set.Name, name.c_str()) == 0 || ::strcasecmp(set.Iconv, name.c_str()) == 0)
            return &set;
    return nullptr;
}

namespace {

// Byte 0xE9 becomes U+F7E9, in UTF-8 the three bytes EF 9F A9. Decode and Encode must agree on
// this base, or escaped names no longer return to their bytes.
constexpr char32_t EscapeBase = 0xF700; // + byte (0x80..0xFF)

void appendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | (C >> 6));
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | (C >> 12));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | (C >> 18));
        Out += char(0x80 | ((C >> 12) & 0x3F));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

// The code point at Text[At] and its length in bytes; an invalid byte reads as itself, alone.
std::pair<char32_t, std::size_t> nextUtf8(std::string_view Text, std::size_t At) {
    const auto b = static_cast<unsigned char>(Text[At]);
    // The lead byte's high bits give the length; 0 marks a continuation byte or one that cannot
    // start a sequence.
    const std::size_t length = b < 0x80         ? 1
                               : (b >> 5) == 6  ? 2
                               : (b >> 4) == 14 ? 3
                               : (b >> 3) == 30 ? 4
                                                : 0;
    if (length == 0 || At + length > Text.size()) return {b, 1};
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto t = static_cast<unsigned char>(Text[At + i]);
        // A byte that is no continuation ends the attempt: only the lead byte is consumed, and
        // reading resumes right after it.
        if ((t >> 6) != 2) return {b, 1};
        c = (c << 6) | (t & 0x3F);
    }
    return {c, length};
}

} // namespace

// Reached through a pointer, so the const methods Decode and Encode can still lock the mutex and
// drive the descriptors.
struct TIdNameCodec::TState {
    std::mutex Mutex; // an iconv descriptor keeps state between calls
    iconv_t ToUtf8 = iconv_t(-1);
    iconv_t FromUtf8 = iconv_t(-1);

    // Converts all of In; false at the first sequence that does not convert (Used: the bytes
    // before it).
    static bool Convert(iconv_t Cd, std::string_view In, std::string& Out, std::size_t& Used) {
        ::iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        // iconv's signature wants a non-const pointer, though it only advances it and leaves the
        // bytes alone.
        char* in = const_cast<char*>(In.data());
        std::size_t inLeft = In.size();
        char buffer[256];
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = ::iconv(Cd, &in, &inLeft, &out, &outLeft);
            Out.append(buffer, std::size_t(out - buffer));
            // E2BIG only means that the 256-byte buffer is full; the loop empties it and goes on.
            // Other errors mean an invalid or cut-off sequence, and what was converted before it
            // stays in Out.
            if (r == std::size_t(-1) && errno != E2BIG) {
                Used = In.size() - inLeft;
                return false;
            }
        }
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        ::iconv(Cd, nullptr, nullptr, &out, &outLeft);
        // The call above writes whatever returns a stateful set to its initial state, so that
        // output must be appended too.
        Out.append(buffer, std::size_t(out - buffer));
        Used = In.size();
        return true;
    }
};

TIdNameCodec::TIdNameCodec(const TIdCharsetName& Charset)
    : FCharset(Charset), FState(std::make_unique<TState>()) {
    FState->ToUtf8 = ::iconv_open("UTF-8", Charset.Iconv);
    FState->FromUtf8 = ::iconv_open(Charset.Iconv, "UTF-8");
    if (FState->ToUtf8 == iconv_t(-1) || FState->FromUtf8 == iconv_t(-1))
        throw EIdException(std::string("The character set ") + Charset.Name +
                           " is not available on this system.");
}

TIdNameCodec::~TIdNameCodec() {
    if (FState->ToUtf8 != iconv_t(-1)) ::iconv_close(FState->ToUtf8);
    if (FState->FromUtf8 != iconv_t(-1)) ::iconv_close(FState->FromUtf8);
}

std::string TIdNameCodec::Decode(std::string_view Bytes) const {
    std::lock_guard lock(FState->Mutex);
    std::string out;
    std::size_t used = 0;
    // iconv may succeed and still map two byte forms to one character, so success alone does not
    // prove that the name can be sent back.
    if (TState::Convert(FState->ToUtf8, Bytes, out, used)) {
        // Every character must come back as the bytes it came from.
        std::string back;
        if (TState::Convert(FState->FromUtf8, out, back, used) && back == Bytes) return out;
    }
    // One character at a time: the shortest run of bytes that makes one and converts back.
    out.clear();
    std::size_t at = 0;
    while (at < Bytes.size()) {
        const auto b = static_cast<unsigned char>(Bytes[at]);
        // ASCII bytes are copied as they stand. A trail byte in this range does not get here when
        // its lead byte converted, as both are consumed together below.
        if (b < 0x80) {
            out += char(b);
            ++at;
            continue;
        }
        bool done = false;
        // In CP932 the bytes 83 5C are one character: 83 alone fails as incomplete, length 2
        // succeeds, and the 5C is not mistaken for a backslash.
        for (std::size_t length = 1; length <= 4 && at + length <= Bytes.size(); ++length) {
            const std::string_view piece = Bytes.substr(at, length);
            std::string character, back;
            if (!TState::Convert(FState->ToUtf8, piece, character, used) || character.empty())
                continue;
            if (TState::Convert(FState->FromUtf8, character, back, used) && back == piece) {
                out += character;
                at += length;
                done = true;
            }
            // Reached once a piece has made a character, whether or not it converted back; a
            // longer piece would only take in the bytes of the next one.
            break;
        }
        if (!done) {
            // Only this one byte is escaped; the bytes after it get their own chance to start a
            // character.
            appendUtf8(out, EscapeBase + b);
            ++at;
        }
    }
    return out;
}

std::optional<std::string> TIdNameCodec::Encode(std::string_view Utf8, std::string* Bad) const {
    std::lock_guard lock(FState->Mutex);
    std::string out;
    std::size_t at = 0;
    while (at < Utf8.size()) {
        // A run up to the next escaped byte converts in one call.
        std::size_t end = at;
        while (end < Utf8.size()) {
            const auto [c, length] = nextUtf8(Utf8, end);
            // The length test matters because the code below skips exactly three bytes for an
            // escape.
            if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && length == 3) break;
            end += length;
        }
        const std::string_view run = Utf8.substr(at, end - at);
        std::size_t used = 0;
        // Convert appends to out, so the runs gather there in order. A run is empty when two
        // escapes are adjacent, and then adds nothing.
        if (!TState::Convert(FState->FromUtf8, run, out, used)) {
            // used is the offset of the first sequence that failed, so Bad receives that whole
            // character and not just its first byte.
            if (Bad) *Bad = std::string(run.substr(used, nextUtf8(run, used).second));
            return std::nullopt;
        }
        if (end < Utf8.size()) {
            // U+F7E9 less the base is 0xE9, written raw without passing through iconv.
            out += char(nextUtf8(Utf8, end).first - EscapeBase);
            end += 3;
        }
        at = end;
    }
    return out;
}

} // namespace quillon
