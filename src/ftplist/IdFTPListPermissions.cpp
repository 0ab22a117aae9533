/*
 * Recognises permission columns in listing lines and turns numeric modes into the nine-letter rwx
 * form. The two recognisers only look at text, while OctalModeToText chains the two converters:
 * digits to mode bits, then bits to letters. The functions share no state and can be called in any
 * order.
 */
#include "ftplist/IdFTPListPermissions.h"

#include "platform/Text.h"

#include <algorithm>

namespace quillon {

namespace {

// For sets of a few characters tested on every line (a library search per character costs more).
constexpr bool oneOf(char c, std::string_view Set) {
    for (char s : Set)
        if (s == c) return true;
    return false;
}

} // namespace

// Only the first ten characters are examined, so a whole listing line may be passed.
bool IsUnixModeText(std::string_view Text, bool Strict) {
    if (Text.size() < 10) return false;
    if (Strict) {
        if (Text[0] != 'd' && Text[0] != '-') return false;
        for (int i = 1; i <= 8; ++i)
            if (!oneOf(Text[std::size_t(i)], "tsrwx-")) return false;
        // The last position may also be blank, so "-rw-r--r- " passes when Strict.
        return oneOf(Text[9], "tsrwx- ");
    }
    // One set per position, compared in upper case; some positions take extra letters, such as A
    // in the third.
    static constexpr std::string_view sets[10] = {"LD-BCPS", "TSRWX-", "TSRWX-A", "TSRWX-",
                                                  "TSRWX-H", "TSRWX-", "TSRWX-Y", "TSRWX-A",
                                                  "TSRWX-",  "TSRWX-"};
    for (std::size_t i = 0; i < 10; ++i)
        if (!oneOf(UpCase(Text[i]), sets[i])) return false;
    return true;
}

bool IsNovellRightsText(std::string_view Text) {
    // all_of is true for an empty range, hence the separate test for empty text.
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) {
        return std::string_view("-RWCEAFMS").find(c) != std::string_view::npos;
    });
}

std::string ModeBitsToText(std::uint32_t Bits) {
    std::string s(9, '-');
    auto triplet = [&](int at, std::uint32_t r, std::uint32_t w, std::uint32_t special,
                       char specialLetter, std::uint32_t x) {
        if (Bits & r) s[std::size_t(at)] = 'r';
        if (Bits & w) s[std::size_t(at + 1)] = 'w';
        // A special bit takes the place of x: 0x9ED gives "rwsr-xr-x", while 0x1ED gives
        // "rwxr-xr-x".
        if (Bits & special)
            s[std::size_t(at + 2)] = specialLetter;
        else if (Bits & x)
            s[std::size_t(at + 2)] = 'x';
    };
    triplet(0, 0x100, 0x80, 0x800, 's', 0x40);
    triplet(3, 0x20, 0x10, 0x400, 's', 0x8);
    triplet(6, 0x4, 0x2, 0x200, 't', 0x1);
    return s;
}

// N is a decimal number whose digits are read as octal ones: 755 splits into 7, 5 and 5 and gives
// 0x1C0 | 0x28 | 0x5 = 0x1ED. A sign is dropped.
std::uint32_t OctalDigitsToModeBits(std::int64_t N) {
    if (N < 0) N = -N;
    std::uint32_t bits = 0;
    auto digitBits = [&bits](std::int64_t digit, std::uint32_t four, std::uint32_t two,
                             std::uint32_t one) {
        if (digit & 4) bits |= four;
        if (digit & 2) bits |= two;
        if (digit & 1) bits |= one;
    };
    // The thousands digit holds the special bits, so 1755 adds 0x200.
    digitBits(N / 1000, 0x800, 0x400, 0x200);
    digitBits(N / 100 % 10, 0x100, 0x80, 0x40);
    digitBits(N / 10 % 10, 0x20, 0x10, 0x8);
    digitBits(N % 10, 0x4, 0x2, 0x1);
    return bits;
}

std::string OctalModeToText(std::int64_t N) {
    return ModeBitsToText(OctalDigitsToModeBits(N));
}

} // namespace quillon
