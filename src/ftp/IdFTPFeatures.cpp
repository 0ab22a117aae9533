/*
 * Parses the feature lines a server announces into names with facts, and answers questions about
 * them. The constructor does all the parsing once; later queries only search the resulting
 * entries. The specific questions, such as TLS or hash support, are built on the general lookups,
 * and TIdFTP passes two of them on to its callers.
 */
#include "ftp/IdFTPFeatures.h"

#include "ftp/IdFTP.h"
#include "ftp/IdFTPText.h"

#include <algorithm>

namespace quillon {

using namespace ftp_detail;

namespace {

// Drops one trailing star, which in an MLST feature marks a fact the server currently sends.
std::string_view withoutStar(std::string_view fact) {
    return !fact.empty() && fact.back() == '*' ? fact.substr(0, fact.size() - 1) : fact;
}

// Blanks and semicolons both separate facts, and runs of them yield no empty entries:
// "type*;size*;" gives "type*" and "size*", stars kept.
std::vector<std::string> factsOf(std::string_view text) {
    std::vector<std::string> facts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (IsTrimChar(text[i]) || text[i] == ';'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsTrimChar(text[i]) && text[i] != ';')
            ++i;
        if (i > start) facts.emplace_back(text.substr(start, i - start));
    }
    return facts;
}

} // namespace

TIdFTPFeatures::TIdFTPFeatures(TStrings Lines) : FLines(std::move(Lines)) {
    // Reads FLines, not Lines, which has already been moved from. The entries hold their own
    // copies of the text.
    for (const auto& line : FLines) {
        const std::string_view rest = TrimLeftView(line);
        std::size_t end = 0;
        while (end < rest.size() && !IsTrimChar(rest[end]))
            ++end;
        // A blank line has no name and makes no entry.
        if (end == 0) continue;
        FEntries.push_back(
            {UpperCase(std::string(rest.substr(0, end))), factsOf(rest.substr(end))});
    }
}

// Returns the first entry of that name, or null. The pointer leads into FEntries and is valid only
// while that vector is unchanged.
const TIdFTPFeatures::Entry* TIdFTPFeatures::Find(std::string_view Name) const {
    const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                 [&](const Entry& e) { return SameText(e.Name, Name); });
    return it == FEntries.end() ? nullptr : &*it;
}

bool TIdFTPFeatures::Has(std::string_view Name) const {
    return Find(Name) != nullptr;
}

// Joins the facts of every line with this name in line order, so a feature spread over several
// lines loses nothing; duplicates stay.
std::vector<std::string> TIdFTPFeatures::Facts(std::string_view Name) const {
    std::vector<std::string> facts;
    for (const auto& e : FEntries) {
        if (SameText(e.Name, Name)) facts.insert(facts.end(), e.Facts.begin(), e.Facts.end());
    }
    return facts;
}

bool TIdFTPFeatures::HasFact(std::string_view Name, std::string_view Fact) const {
    return std::any_of(FEntries.begin(), FEntries.end(), [&](const Entry& e) {
        return SameText(e.Name, Name) &&
               std::any_of(e.Facts.begin(), e.Facts.end(), [&](const std::string& f) {
                   // The star is ignored on both sides, so "size" matches an announced "size*".
                   return SameText(withoutStar(f), withoutStar(Fact));
               });
    });
}

// One of the four AUTH facts is enough, whether they share a line or stand on separate AUTH lines.
bool TIdFTPFeatures::AuthTLS() const {
    return HasFact("AUTH", "TLS") || HasFact("AUTH", "SSL") || HasFact("AUTH", "TLS-C") ||
           HasFact("AUTH", "TLS-P");
}

std::vector<std::string> TIdFTPFeatures::MLSTFacts() const {
    std::vector<std::string> facts;
    for (const auto& f : Facts("MLST"))
        facts.emplace_back(withoutStar(f));
    return facts;
}

// Both facts are needed; START alone does not count as range support.
bool TIdFTPFeatures::HashTakesRange(std::string_view Command) const {
    return HasFact(Command, "START") && HasFact(Command, "END");
}

std::vector<std::string> TIdFTPFeatures::HashAlgorithms() const {
    std::vector<std::string> algorithms;
    // Removing the star leaves plain algorithm names, so the result no longer shows which one
    // carried the mark.
    for (const auto& f : Facts("HASH"))
        algorithms.emplace_back(withoutStar(f));
    return algorithms;
}

TIdVerifyHash TIdFTPFeatures::VerifyHash() const {
    // The order of the tests is the preference: a server listing both XCRC and XMD5 gets XMD5.
    if (Has("XSHA1")) return TIdVerifyHash::XSHA1;
    if (Has("XMD5")) return TIdVerifyHash::XMD5;
    if (Has("XCRC")) return TIdVerifyHash::XCRC;
    return TIdVerifyHash::None;
}

std::string_view VerifyHashName(TIdVerifyHash Hash) {
    switch (Hash) {
    case TIdVerifyHash::XSHA1:
        return "XSHA1";
    case TIdVerifyHash::XMD5:
        return "XMD5";
    case TIdVerifyHash::XCRC:
        return "XCRC";
    case TIdVerifyHash::None:
        break;
    }
    return "none";
}

// ---- TIdFTP ----

bool TIdFTP::HasFeature(std::string_view Name) const {
    return FFeatures.Has(Name);
}

// Answers from the announced features alone, whether or not a TLS handler is attached.
bool TIdFTP::SupportsTLS() const {
    return FFeatures.AuthTLS();
}

} // namespace quillon
