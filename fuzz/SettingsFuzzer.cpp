// Any bytes as the settings file: the store reads it or says why not, the sites are those the
// file holds (never more than its lines, whatever a count in it says), and what is read
// survives a save and a second read unchanged.
#include "config/SiteStore.h"
#include "platform/Exceptions.h"
#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace quillon;

namespace {

// A home of its own, on tmpfs where there is one: every input is written and saved.
std::filesystem::path makeHome() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::string templ = (base / "quillon-settings-fuzz-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    const std::filesystem::path home = templ;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    std::filesystem::create_directories(home / "config");
    static const std::string removeAtExit = home.string();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    return home;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool sameValues(const TRegistryIniFile::TData& a, const TRegistryIniFile::TData& b) {
    if (a.Sections.size() != b.Sections.size()) return false;
    for (std::size_t i = 0; i < a.Sections.size(); ++i)
        if (a.Sections[i].Name != b.Sections[i].Name ||
            a.Sections[i].Values != b.Sections[i].Values)
            return false;
    return true;
}

bool sameSite(const TFTPSiteInfo& a, const TFTPSiteInfo& b) {
    return a.Name == b.Name && a.Address == b.Address && a.UserName == b.UserName &&
           a.Password == b.Password && a.RootDir == b.RootDir && a.Passive == b.Passive &&
           a.Encryption == b.Encryption && a.AllowPlainFtp == b.AllowPlainFtp &&
           a.ServerTimeZoneMinutes == b.ServerTimeZoneMinutes && a.NameCharset == b.NameCharset &&
           a.KeepAlive == b.KeepAlive && a.ShowHiddenFiles == b.ShowHiddenFiles &&
           a.DownloadLimit == b.DownloadLimit && a.UploadLimit == b.UploadLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path home = makeHome();
    const std::filesystem::path file = home / "config" / "Quillon.conf";
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The text form alone: what parses formats to a text that parses to the same values.
    try {
        const auto parsed = TRegistryIniFile::Parse(text, "fuzz");
        const auto again = TRegistryIniFile::Parse(TRegistryIniFile::Format(parsed, ""), "fuzz");
        check(sameValues(parsed, again));
        check(again.Incomplete.empty());
    } catch (const ERegistryException&) {}

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home / "config", ec))
        std::filesystem::remove(entry.path(), ec);
    std::ofstream(file, std::ios::binary) << text;

    TApplicationConfig config;
    TFTPSiteList sites;
    TRegistryIniFile store(file);
    try {
        LoadSettings(store, config, sites);
    } catch (const ERegistryException&) {
        // Unreadable values: nothing may be written over them.
        check(!store.Unusable().empty());
        try {
            SaveSettings(store, config, sites);
            check(false);
        } catch (const ERegistryException&) {}
        return 0;
    }
    // Each site read has a value of its own, each value a line of its own.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    check(static_cast<std::size_t>(sites.Count()) <= lines);
    if (!store.LoadError().empty()) return 0;

    const bool incomplete = !store.Incomplete().empty();
    try {
        SaveSettings(store, config, sites);
    } catch (const ERegistryException&) {
        return 0; // a value that the file form cannot carry is not the reader's business
    } catch (const EProtectionKeyError&) {
        // Sealed passwords without the key that opens them: the file stays as it was.
        std::ifstream in(file, std::ios::binary);
        check(std::string(std::istreambuf_iterator<char>(in), {}) == text);
        return 0;
    }
    check(incomplete == !store.Backup().empty());
    if (incomplete) {
        std::ifstream in(store.Backup(), std::ios::binary);
        check(std::string(std::istreambuf_iterator<char>(in), {}) == text);
    }

    // What was saved reads back whole and the same.
    TRegistryIniFile reread(file);
    TApplicationConfig config2;
    TFTPSiteList sites2;
    LoadSettings(reread, config2, sites2);
    check(reread.LoadError().empty() && reread.Incomplete().empty());
    check(sites2.Count() == sites.Count());
    for (int i = 0; i < sites.Count(); ++i)
        check(sameSite(sites.Items(i), sites2.Items(i)));
    check(config2.Host == config.Host && config2.Port == config.Port &&
          config2.LastSite == config.LastSite);
    return 0;
}
