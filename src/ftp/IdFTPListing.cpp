/*
 * Fetches a directory listing and turns it into entries. ListFolder chooses MLSD, LIST or NLST and
 * streams the data into a list reader, through a decoding stream when a name codec is set, then
 * keeps the raw lines and the reader. ListingItems takes over that reader on the first request and
 * caches the entries in FListingItems, which the next successful listing clears. With no listing
 * before it, ListingItems returns an empty list or the one a handler supplied.
 */
#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "ftplist/IdFTPList.h"

namespace quillon {

using namespace ftp_detail;

namespace {

// Converts a listing to UTF-8 a line at a time on its way to the reader: in every set offered
// a line break is a line break, never part of a character.
class TDecodingStream : public TStream {
  public:
    TDecodingStream(TStream& Target, const TIdNameCodec& Codec) : FTarget(Target), FCodec(Codec) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    void Write(const void* Buffer, std::size_t Count) override {
        FPending.append(static_cast<const char*>(Buffer), Count);
        // A block of data may end inside a character, so decoding stops at the last line break and
        // the rest waits. After "a\r\nb" the target has "a\r\n" and FPending holds "b".
        const std::size_t end = FPending.rfind('\n');
        if (end == std::string::npos) return;
        const std::string text = FCodec.Decode(std::string_view(FPending).substr(0, end + 1));
        FTarget.Write(text.data(), text.size());
        FPending.erase(0, end + 1);
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return FWritten; }
    // Passes on a last line that came without a line break. Call it after the transfer and before
    // the reader's EndText, or that line is lost.
    void Flush() {
        if (FPending.empty()) return;
        const std::string text = FCodec.Decode(FPending);
        FTarget.Write(text.data(), text.size());
        FPending.clear();
    }

  private:
    TStream& FTarget;
    const TIdNameCodec& FCodec;
    std::string FPending;
    std::int64_t FWritten = 0;
};

} // namespace

void TIdFTP::ListFolder(TStrings* ADest, const std::string& ASpecifier, bool ADetails) {
    checkArgument(ASpecifier);
    RequireConnected();
    FListingReader.reset();
    auto reader = std::make_unique<TIdFTPListReader>(FMachineListingAvailable ? "MLST" : "",
                                                     FSystemDescription);
    reader->SetLimits(Settings.MaxListingEntries, Settings.MaxListingBytes);
    // The lines are parsed while the rest of the listing is on its way.
    auto collect = [&](const std::string& Command) {
        if (FNameCodec) {
            TDecodingStream decoding(*reader, *FNameCodec);
            ReceiveData(Command, decoding, false);
            decoding.Flush();
        } else {
            ReceiveData(Command, *reader, false);
        }
        // Reached only when the transfer has succeeded, so a failed one leaves the earlier raw
        // lines and items in place. The reader is moved away last: a refused LIST -a still leaves
        // it here for the plain LIST.
        reader->EndText();
        FListingItems.reset();
        FRawListing = reader->Lines();
        FListingReader = std::move(reader);
    };
    if (FMachineListingAvailable) {
        collect(Trim("MLSD " + ASpecifier));
        if (OnRetrievedDir) OnRetrievedDir(*this);
        if (ADest) *ADest = *FRawListing;
        FListingIsMachineFormat = true;
        return;
    }
    // Taken before the switch, because SetTransferType changes the setting that is compared here.
    const bool switchType = Settings.TransferType != ftASCII;
    if (switchType) SetTransferType(ftASCII);
    try {
        if (ADetails && Settings.ListHiddenFiles && !FListAllRefused) {
            try {
                collect(Trim("LIST -a " + ASpecifier));
            } catch (const EIdReplyRFCError&) {
                // Refused, or taken for a name: either way "-a" means nothing to this server.
                if (FLastReply.CodeNumber() < 500 || !Connected()) throw;
                // A reply of 500 or above on a live connection gets here, and later detailed
                // listings skip "-a" at once. A 426, say, was thrown on, since it tells nothing
                // about the option.
                FListAllRefused = true;
                Status(hsStatusText,
                       "The server refuses LIST -a: hidden files are listed as it lists them.");
                collect(Trim("LIST " + ASpecifier));
            }
        } else {
            collect(Trim((ADetails ? "LIST " : "NLST ") + ASpecifier));
        }
        if (ADest) *ADest = *FRawListing;
        FListingIsMachineFormat = false;
        if (OnRetrievedDir) OnRetrievedDir(*this);
    } catch (...) {
        if (switchType) {
            try {
                // A failure to restore the type is swallowed so that the caller gets the error
                // that ended the listing.
                SetTransferType(ftBinary);
            } catch (const EIdException&) {}
        }
        throw;
    }
    if (switchType) SetTransferType(ftBinary);
}

TIdFTPListItems& TIdFTP::ListingItems() {
    if (!FListingItems) {
        if (OnDirParseStart) OnDirParseStart(*this);
        std::unique_ptr<TIdFTPListItems> list;
        if (OnCreateFTPList) OnCreateFTPList(*this, list);
        // Moving the reader out makes this the one parse of the listing: later calls return the
        // cached list.
        const std::unique_ptr<TIdFTPListReader> reader = std::move(FListingReader);
        // The reader's entries, parsed while the listing arrived, stand unless the caller gave a
        // list of its own to fill.
        const bool own = !list && reader;
        if (own) list = reader->TakeEntries();
        if (!list) list = std::make_unique<TIdFTPListItems>();
        // Stored before Finish, which may throw: a call after such a failure returns this list and
        // does not raise again.
        FListingItems = std::move(list);
        if (reader && !FRawListing->empty()) {
            auto decided = [&] {
                // For a machine listing the recorded format and parser keep their earlier values.
                if (FListingIsMachineFormat) return;
                FListingFormat = reader->FormatId();
                FListingParser = reader->ParserClass();
            };
            try {
                reader->Finish();
            } catch (...) {
                decided();
                throw;
            }
            decided();
            // A caller's list is filled from the raw lines with the parser the reader settled on;
            // without a parser it is just cleared.
            if (!own) {
                FListingItems->Clear();
                if (reader->ParserClass()) {
                    FListingItems->KeepLines(FRawListing);
                    reader->ParserClass()->ParseEntries(*FRawListing, *FListingItems);
                }
            }
        }
        if (OnDirParseEnd) OnDirParseEnd(*this);
    }
    return *FListingItems;
}

} // namespace quillon
