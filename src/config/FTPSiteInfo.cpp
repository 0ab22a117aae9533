/*
 * Keeps the stored sites in an owning list and finds them by name or address without regard to
 * letter case. Lookups walk the list through Items, the one bounds check, and compare with
 * SameTextIgnoringCase, which decodes both texts code point by code point. Entries sit behind
 * pointers, so a reference from NewEntry survives later additions but not its own deletion.
 */
#include "config/FTPSiteInfo.h"

#include <cwctype>

namespace quillon {

namespace {

// Decodes one UTF-8 sequence; a malformed byte stands for itself.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    if (b0 < 0x80 || extra == 0 || i + extra > s.size()) return b0;
    // The mask drops the length bits of the lead byte. For C3 A9, extra is 1, 0xC3 & 0x1F gives 3,
    // and (3 << 6) | 0x29 gives 0xE9.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Here i is only one past the lead byte, so the next call resumes at the byte after it.
        if ((b & 0xC0) != 0x80) return b0;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra;
    return cp;
}

} // namespace

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = static_cast<wint_t>(nextCodePoint(a, i));
        const auto y = static_cast<wint_t>(nextCodePoint(b, j));
        if (x != y && std::towlower(x) != std::towlower(y)) return false;
    }
    return i == a.size() && j == b.size();
}

int TFTPSiteList::Add(std::unique_ptr<TFTPSiteInfo> site) {
    FItems.push_back(std::move(site));
    return Count() - 1;
}

void TFTPSiteList::Clear() {
    while (Count() > 0)
        Delete(0);
}

void TFTPSiteList::Delete(int index) {
    // Called for its bounds check alone: erasing with a bad index would be undefined.
    Items(index);
    FItems.erase(FItems.begin() + index);
}

TFTPSiteInfo& TFTPSiteList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return *FItems[static_cast<std::size_t>(index)];
}

int TFTPSiteList::IndexOf(const TFTPSiteInfo* site) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == site) return i;
    return -1;
}

int TFTPSiteList::FindByAddress(const std::string& text) const {
    for (int i = 0; i < Count(); ++i)
        if (SameTextIgnoringCase(Items(i).Address, text)) return i;
    return -1;
}

int TFTPSiteList::FindByName(const std::string& text) const {
    for (int i = 0; i < Count(); ++i)
        if (SameTextIgnoringCase(Items(i).Name, text)) return i;
    return -1;
}

TFTPSiteInfo& TFTPSiteList::NewEntry() {
    return Items(Add(std::make_unique<TFTPSiteInfo>()));
}

} // namespace quillon
