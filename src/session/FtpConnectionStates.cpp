// What a listing, the server and the disk tell of a file, and the times kept after a transfer.

#include "session/FtpConnection.h"

#include "ftp/IdFTP.h"
#include "session/FtpExtraFileData.h"
#include "session/FtpLogger.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace quillon {

// A machine listing passes at once. Otherwise the format name must equal one of the four below,
// case included, so an unknown or empty name counts as inexact and the size functions built on
// this answer -1.
bool ListedSizesAreExact(const TIdFTP& Ftp) {
    if (Ftp.ListingIsMachineFormat()) return true;
    const std::string& format = Ftp.ListingFormat();
    return format == "Unix" || format == "Windows NT" || format == "EPLF" || format == "MLST";
}

// -1 means no size to rely on. It is distinct from 0, the size of an empty file, and is also the
// answer for folders and links that list a size.
std::int64_t ExactListedSize(const TIdFTP& Ftp, const TIdFTPListItem& Item) {
    if (!Item.HasSize || Item.EntryKind != ekFile || !ListedSizesAreExact(Ftp)) return -1;
    return Item.ByteSize;
}

// Same rule, but it reads the flag stored with the listing, so no client is needed.
std::int64_t ExactListedSize(const TFtpListing& Listing, const TIdFTPListItem& Item) {
    if (!Item.HasSize || Item.EntryKind != ekFile || !Listing.ExactSizes) return -1;
    return Item.ByteSize;
}

std::int64_t ExactListedSize(const TIdFTP& Ftp, const TExtraFileData& Data) {
    if (!Data.HasSize || Data.IsDirectory || Data.IsLink || !ListedSizesAreExact(Ftp)) return -1;
    return Data.Size;
}

// stat follows symbolic links, so a link to a regular file reports its target. A missing path, a
// folder or a failed stat all return the same state with Exists false.
TFileState LocalFileState(const std::string& Path) {
    struct stat st {};
    TFileState state;
    if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
    state.Exists = true;
    state.Size = std::int64_t(st.st_size);
    state.ModifiedUtc = std::int64_t(st.st_mtim.tv_sec);
    return state;
}

bool SetLocalModifiedTime(const std::string& Path, std::int64_t Utc) {
    timespec times[2]{};
    // Leaves the access time alone; without it the zeroed entry would set that time to 1970.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(Utc);
    return ::utimensat(AT_FDCWD, Path.c_str(), times, 0) == 0;
}

// Takes the size as listed, without the exactness test that ListedState applies, and leaves the
// check of the entry's kind to the caller.
TFileState ListedFileState(TIdFTP& Ftp, const TIdFTPListItem& Item, const std::string& Path) {
    TFileState state;
    state.Exists = true;
    if (Item.HasSize) state.Size = Item.ByteSize;
    if (!Item.HasModifiedTime || Item.ModifiedPrecision == tpDay) return state;
    if (Ftp.ListingIsMachineFormat()) {
        // These dates count days, hence 86400 seconds each. A second is no exact binary fraction
        // of a day, so the product is rounded: truncating could lose one.
        state.ModifiedUtc = std::llround((Item.ModifiedTimeUtc - UnixEpochDate) * 86400.0);
        return state;
    }
    // Must succeed before the zone is dereferenced below; without a zone the local time cannot
    // become UTC, so the state goes back with no time.
    if (!Ftp.LearnListingTimeZone(Path, Item.ModifiedTime)) return state;
    // The zone is minutes ahead of UTC: 12:00 listed at +120 loses 7200 seconds and becomes 10:00
    // UTC.
    state.ModifiedUtc = std::llround((Item.ModifiedTime - UnixEpochDate) * 86400.0) -
                        std::int64_t(*Ftp.ListingTimeZoneMinutes()) * 60;
    state.TimeResolution = Item.ModifiedPrecision == tpSecond ? 1 : 60;
    return state;
}

// Uses the zone the client already has, where ListedFileState would first try to learn it.
TFileState ListedState(const TIdFTP& Ftp, const TIdFTPListItem& Item) {
    TFtpListing listing;
    listing.ExactSizes = ListedSizesAreExact(Ftp);
    listing.UtcTimes = Ftp.ListingIsMachineFormat();
    listing.TimeZoneMinutes = Ftp.ListingTimeZoneMinutes();
    return ListedState(listing, Item);
}

TFileState ListedState(const TFtpListing& Listing, const TIdFTPListItem& Item) {
    TFileState state;
    // Folders and links come back as not existing, although the listing shows them.
    if (Item.EntryKind != ekFile) return state;
    state.Exists = true;
    state.Size = ExactListedSize(Listing, Item);
    if (!Item.HasModifiedTime || Item.ModifiedPrecision == tpDay) return state;
    if (Listing.UtcTimes) {
        state.ModifiedUtc = std::llround((Item.ModifiedTimeUtc - UnixEpochDate) * 86400.0);
    } else if (const auto zone = Listing.TimeZoneMinutes) {
        state.ModifiedUtc =
            std::llround((Item.ModifiedTime - UnixEpochDate) * 86400.0) - std::int64_t(*zone) * 60;
        state.TimeResolution = Item.ModifiedPrecision == tpSecond ? 1 : 60;
    }
    return state;
}

// Goes from the precise sources to the coarse one and stops as soon as it has a time. A size alone
// does not end the search.
TFileState TFtpConnection::RemoteFileState(const std::string& RemoteFile) {
    TFileState state;
    if (!FFtp) return state;
    std::int64_t size = -1;
    std::optional<std::int64_t> modified;
    if (FFtp->MachineEntry(RemoteFile, size, modified)) {
        state.Exists = true;
        state.Size = size;
        state.ModifiedUtc = modified;
        if (modified) return state;
    } else {
        if (FFtp->FeatureSet().Size()) state.Size = FFtp->Size(RemoteFile);
        state.ModifiedUtc = FFtp->ModifiedTime(RemoteFile);
        // The answers themselves prove existence: with neither a size nor a time, only the listing
        // below can still find the file.
        state.Exists = state.HasSize() || state.HasTime();
        if (state.HasTime()) return state;
    }
    // A listing of the file itself: its time is the server's local time, to the minute at best.
    try {
        FFtp->ListFolder(nullptr, RemoteFile, true);
    } catch (const EIdReplyRFCError&) {
        return state; // no such file, or the server lists no single files
    }
    // "/pub/a.txt" gives "a.txt". Without a slash, rfind returns npos, which plus 1 wraps to 0,
    // and the whole string is the name.
    const std::string name = RemoteFile.substr(RemoteFile.rfind('/') + 1);
    const TIdFTPListItems& items = FFtp->ListingItems();
    for (const auto& item : items) {
        // A lone entry is accepted under any name, for instance one listed with its full path;
        // among several, the name must match exactly.
        if (item->EntryName() != name && items.Count() != 1) continue;
        if (item->EntryKind == ekDirectory || item->EntryKind == ekSymbolicLinkDir) break;
        const TFileState listed = ListedFileState(*FFtp, *item, RemoteFile);
        state.Exists = true;
        // A size the server gave directly outranks the listed one.
        if (!state.HasSize()) state.Size = listed.Size;
        state.ModifiedUtc = listed.ModifiedUtc;
        state.TimeResolution = listed.TimeResolution;
        break;
    }
    return state;
}

// Unlike RemoteFileState, never falls back to a listing. A machine entry without a time ends the
// search with no time.
std::optional<std::int64_t> TFtpConnection::RemoteFileTime(const std::string& RemoteFile) {
    if (!FFtp) return std::nullopt;
    std::int64_t size = -1;
    std::optional<std::int64_t> modified;
    if (FFtp->MachineEntry(RemoteFile, size, modified)) return modified;
    return FFtp->ModifiedTime(RemoteFile);
}

// Remote, which may be null, is what the caller already knows of the file; the better its time,
// the less the server is asked.
void TFtpConnection::KeepRemoteTime(const std::string& RemoteFile, const std::string& LocalFile,
                                    const TFileState* Remote) {
    if (!FFtp || !FFtp->Settings.KeepModificationTimes) return;
    TFileState state;
    if (Remote && Remote->HasTime() && Remote->TimeResolution <= 1) {
        state = *Remote;
    } else if (Remote && Remote->HasTime()) {
        state = *Remote;
        // A time known only to the minute is replaced when the server tells a finer one, say
        // 12:34:56 for 12:34, and otherwise still used.
        if (const auto exact = RemoteFileTime(RemoteFile)) state.ModifiedUtc = exact;
    } else if (const auto exact = RemoteFileTime(RemoteFile)) {
        state.ModifiedUtc = exact;
    } else if (!Remote || !Remote->Exists) {
        // A listing of the folder showed no time; one of the file itself would not either.
        state = RemoteFileState(RemoteFile);
    }
    if (!state.HasTime()) return; // the file keeps the time of the download
    if (!SetLocalModifiedTime(LocalFile, *state.ModifiedUtc) && FLogger)
        FLogger->Warn("Cannot set the time of \"" + LocalFile + "\". " + std::strerror(errno));
}

void TFtpConnection::KeepLocalTime(const std::string& LocalFile, const std::string& RemoteFile) {
    if (!FFtp || !FFtp->Settings.KeepModificationTimes) return;
    const TFileState local = LocalFileState(LocalFile);
    // The server is asked only when the local file has a time; a missing file ends here silently.
    if (!local.HasTime() || FFtp->SetModifiedTime(RemoteFile, *local.ModifiedUtc)) return;
    // exchange returns the old flag while setting it, so the notice appears once per connection
    // object, not once per upload.
    if (!std::exchange(FTimesNotKeptTold, true))
        Info("The server does not set modification times: uploaded files keep the time of the "
             "upload");
}

} // namespace quillon
