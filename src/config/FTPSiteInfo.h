#pragma once

#include "platform/Exceptions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// An index outside a list's bounds.
class EListError : public Exception {
  public:
    using Exception::Exception;
};

// How a site's connections are protected; stored as its ordinal, so the order is fixed.
enum TSiteEncryption { seNone, seExplicitIfAvailable, seRequireExplicit, seImplicit };

// One stored FTP site.
struct TFTPSiteInfo {
    std::string Address;
    std::string Name;
    std::string UserName;
    std::string Password;
    // A stored password that does not open with this user's key, as it was stored, and why: it
    // is saved again as it is while Password stays empty, so restoring the key brings it back.
    std::vector<std::uint8_t> SealedPassword;
    std::string PasswordProblem;
    std::string RootDir;
    bool Passive = false;
    // A new site asks for TLS where the server offers it; a stored site without the value was
    // stored before the choice existed and reads as seNone.
    TSiteEncryption Encryption = seExplicitIfAvailable;
    // The user agreed once that this server may be used without encryption.
    bool AllowPlainFtp = false;
    // Minutes the server's listed (LIST) times are ahead of UTC; none: found out automatically.
    std::optional<std::int32_t> ServerTimeZoneMinutes;
    // The character set of the server's names: empty for Auto (UTF-8, names passed as they
    // are), "UTF-8", or one of the legacy sets the engine offers.
    std::string NameCharset;
    // A harmless command now and then while the browsing connection is idle.
    bool KeepAlive = true;
    // LIST -a, and names starting with "." shown.
    bool ShowHiddenFiles = false;
    // KiB/s for all connections to the site together; 0: none (the settings' limit holds).
    std::int32_t DownloadLimit = 0;
    std::int32_t UploadLimit = 0;
};

// The stored sites in insertion order; the list owns its entries and an index doubles as the
// item index of the site drop-down list.
class TFTPSiteList {
  public:
    int Add(std::unique_ptr<TFTPSiteInfo> site);
    void Clear();
    void Delete(int index);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError "List index out of bounds (%d)".
    TFTPSiteInfo& Items(int index) const;
    int IndexOf(const TFTPSiteInfo* site) const;
    // The first entry whose Address (Name) equals the text ignoring letter case, or -1.
    int FindByAddress(const std::string& text) const;
    int FindByName(const std::string& text) const;
    TFTPSiteInfo& NewEntry();

  private:
    std::vector<std::unique_ptr<TFTPSiteInfo>> FItems;
};

// Compares two UTF-8 texts ignoring letter case, per the C library's current locale.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

} // namespace quillon
