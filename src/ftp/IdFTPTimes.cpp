/*
 * Reads and sets modification times on the server and works out how far its listing times are from
 * UTC. Times are seconds since 1970 in UTC and travel as digits, converted by parseTimeVal and
 * formatTimeVal. What the server refuses is remembered in members, so that a command it does not
 * know is not sent again for each file. LearnListingTimeZone builds on ModifiedTime, comparing the
 * exact time of one file with its listed time.
 */
#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quillon {

using namespace ftp_detail;

namespace {

// "YYYYMMDDHHMMSS[.sss]" (RFC 3659's time-val), UTC.
std::optional<std::int64_t> parseTimeVal(std::string_view Text) {
    if (Text.size() < 14) return std::nullopt;
    int parts[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const char* begin = Text.data() + at;
        // The number must fill its whole width, so "2024 131120000" fails at the month instead of
        // being read shifted.
        const auto [end, error] = std::from_chars(begin, begin + widths[i], parts[i]);
        if (error != std::errc() || end != begin + widths[i]) return std::nullopt;
        at += std::size_t(widths[i]);
    }
    // A fraction is dropped unread; other text after the 14 digits makes the value invalid.
    if (at < Text.size() && Text[at] != '.') return std::nullopt;
    TDateTime date, time;
    if (!TryEncodeDate(parts[0], parts[1], parts[2], date) ||
        !TryEncodeTime(parts[3], parts[4], parts[5] == 60 ? 59 : parts[5], 0, time))
        return std::nullopt;
    // Second 60 was checked as 59 but is added as 60, so 23:59:60 becomes midnight of the next
    // day.
    return std::int64_t(std::llround((date - UnixEpochDate) * 86400.0)) + parts[3] * 3600 +
           parts[4] * 60 + parts[5];
}

std::string formatTimeVal(std::int64_t Utc) {
    const std::time_t t = std::time_t(Utc);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// These codes speak of the command and not of the file, so callers may stop using the command. A
// 550 does not count.
bool unknownCommand(int Code) {
    return Code == 500 || Code == 502 || Code == 504;
}

} // namespace

std::optional<std::int64_t> TIdFTP::ModifiedTime(const std::string& APath) {
    checkArgument(APath);
    RequireConnected();
    if (FMdtmRefused) return std::nullopt;
    const int code = SendCommand("MDTM " + APath);
    if (code != 213 || FLastReply.Text.empty()) {
        // Later calls then return empty without asking the server. A failure for one path does not
        // set this.
        if (unknownCommand(code)) FMdtmRefused = true;
        return std::nullopt;
    }
    return parseTimeVal(Trim(FLastReply.Text[0]));
}

// Returns false with both results untouched if MLST is not announced, is refused or gives no line
// of facts. On success an absent or unreadable fact shows as size -1 or an empty time.
bool TIdFTP::MachineEntry(const std::string& APath, std::int64_t& ASize,
                          std::optional<std::int64_t>& AModified) {
    checkArgument(APath);
    RequireConnected();
    if (!FFeatures.Has("MLST")) return false;
    if (SendCommand("MLST " + APath) != 250) return false;
    // The entry is the line of facts: "250-Listing a", " size=3;modify=...; a", "250 End".
    for (const auto& text : FLastReply.Text) {
        const std::string line = Trim(text);
        const std::string facts = line.substr(0, line.find(' '));
        // The test for '=' comes first because back() must not be called on an empty string.
        if (facts.find('=') == std::string::npos || facts.back() != ';') continue;
        ASize = -1;
        AModified.reset();
        std::size_t start = 0;
        while (start < facts.size()) {
            std::size_t end = facts.find(';', start);
            if (end == std::string::npos) end = facts.size();
            const std::string fact = facts.substr(start, end - start);
            const std::size_t eq = fact.find('=');
            if (eq != std::string::npos) {
                const std::string name = LowerCase(fact.substr(0, eq));
                const std::string value = fact.substr(eq + 1);
                if (name == "size") {
                    std::int64_t size = -1;
                    const auto [p, error] =
                        std::from_chars(value.data(), value.data() + value.size(), size);
                    // The number must take up the whole value: "12x" or one too large for 64 bits
                    // leaves the size at -1.
                    if (error == std::errc() && p == value.data() + value.size()) ASize = size;
                } else if (name == "modify") {
                    AModified = parseTimeVal(value);
                }
            }
            start = end + 1;
        }
        return true;
    }
    return false;
}

bool TIdFTP::SetModifiedTime(const std::string& APath, std::int64_t AUtc) {
    checkArgument(APath);
    RequireConnected();
    const std::string stamp = formatTimeVal(AUtc);
    // Chosen once from the FEAT reply and kept; a refused MFMT does not lead to SITE UTIME.
    if (FSetTimeMethod == stmUntried)
        FSetTimeMethod = FFeatures.Has("MFMT") ? stmMfmt : stmSiteUtime;
    if (FSetTimeMethod == stmMfmt) return SendCommand("MFMT " + stamp + " " + APath) == 213;
    if (FSetTimeMethod != stmSiteUtime) return false;
    // proftpd's mod_site_misc and pure-ftpd both take "SITE UTIME time path"; a server that
    // does not know it is not asked again.
    const int code = SendCommand("SITE UTIME " + stamp + " " + APath);
    if (code == 200 || code == 213 || code == 250) return true;
    // Here 501 counts as not knowing this form of the command, while a 550 for one file leaves the
    // method in use.
    if (unknownCommand(code) || code == 501) FSetTimeMethod = stmNone;
    return false;
}

// A zone set by the user wins, then the one from SITE ZONE, then the learned one; empty if there
// is none. The SITE ZONE offset is in days, hence the 1440 minutes.
std::optional<int> TIdFTP::ListingTimeZoneMinutes() const {
    if (Settings.ServerTimeZoneMinutes != AutoServerTimeZone) return Settings.ServerTimeZoneMinutes;
    if (FServerTimeZone.GMTOffsetAvailable)
        return int(std::lround(FServerTimeZone.GMTOffset * 1440.0));
    return FLearnedZoneMinutes;
}

bool TIdFTP::LearnListingTimeZone(const std::string& APath, TDateTime AListed) {
    if (ListingTimeZoneMinutes()) return true;
    if (FZoneLearningTried) return false;
    // Set before the request, so that a failure also ends the attempts.
    FZoneLearningTried = true;
    const auto exact = ModifiedTime(APath);
    if (!exact) return false;
    const double listed = (AListed - UnixEpochDate) * 86400.0;
    // Zones are whole quarter hours apart; the listing may have dropped the seconds.
    const double minutes = (listed - double(*exact)) / 60.0;
    // Listed 14:00 against an exact 12:00:42 gives 119.3 minutes, which is 7.95 quarters, rounded
    // to 8 and so 120 minutes.
    FLearnedZoneMinutes = int(std::lround(minutes / 15.0)) * 15;
    return true;
}

} // namespace quillon
