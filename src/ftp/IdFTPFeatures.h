#pragma once

#include "ftp/IdFTPCommon.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The commands that hash a file on the server, for comparing it with the local copy.
enum class TIdVerifyHash { None, XSHA1, XMD5, XCRC };

// "XSHA1", "XMD5", "XCRC"; "none" for None.
std::string_view VerifyHashName(TIdVerifyHash Hash);

// What a server announced in its FEAT reply, parsed once. A line is a feature name and its facts
// ("MLST type*;size*;modify*;", "AUTH TLS;SSL", "REST STREAM"); names and facts match whatever
// their letter case, facts split at ';' or blanks, and a fact's trailing '*' (selected) does not
// count when matching.
class TIdFTPFeatures {
  public:
    TIdFTPFeatures() = default;
    // The feature lines of the reply, without its first and last line.
    explicit TIdFTPFeatures(TStrings Lines);

    const TStrings& Lines() const { return FLines; }
    bool Empty() const { return FEntries.empty(); }

    // Some line names the feature.
    bool Has(std::string_view Name) const;
    // The facts of every line naming the feature, as written.
    std::vector<std::string> Facts(std::string_view Name) const;
    bool HasFact(std::string_view Name, std::string_view Fact) const;

    bool Size() const { return Has("SIZE"); }
    bool Mdtm() const { return Has("MDTM"); }
    bool Utf8() const { return Has("UTF8"); }
    bool Clnt() const { return Has("CLNT"); }
    bool Pret() const { return Has("PRET"); }
    bool Epsv() const { return Has("EPSV"); }
    bool Eprt() const { return Has("EPRT"); }
    bool RestStream() const { return HasFact("REST", "STREAM"); }
    bool ModeZ() const { return HasFact("MODE", "Z"); }
    // AUTH with TLS, SSL, TLS-C or TLS-P.
    bool AuthTLS() const;
    bool MachineListings() const { return Has("MLSD") || Has("MLST"); }
    // The facts MLST offers, without the '*' that marks those sent by default.
    std::vector<std::string> MLSTFacts() const;
    // SITE ZONE (Serv-U and its kin report the server's offset from UTC).
    bool SiteZone() const { return HasFact("SITE", "ZONE"); }
    // The command (XSHA1, XMD5) takes a start and an end ("XSHA1 filename;start;end").
    bool HashTakesRange(std::string_view Command) const;
    // The algorithms of HASH ("SHA-256", "MD5", ...), without the '*' of the selected one.
    std::vector<std::string> HashAlgorithms() const;
    // The hash command that verifies a transferred file: the strongest one announced.
    TIdVerifyHash VerifyHash() const;

  private:
    struct Entry {
        std::string Name; // upper case
        std::vector<std::string> Facts;
    };
    const Entry* Find(std::string_view Name) const;

    TStrings FLines;
    std::vector<Entry> FEntries;
};

} // namespace quillon
