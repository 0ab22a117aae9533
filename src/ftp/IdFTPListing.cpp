#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "ftplist/IdFTPList.h"

namespace quillon {

using namespace ftp_detail;

void TIdFTP::ListFolder(TStrings* ADest, const std::string& ASpecifier, bool ADetails) {
    checkArgument(ASpecifier);
    RequireConnected();
    FListingReader.reset();
    auto reader = std::make_unique<TIdFTPListReader>(FMachineListingAvailable ? "MLST" : "",
                                                     FSystemDescription);
    reader->SetLimits(MaxListingEntries, MaxListingBytes);
    // The lines are parsed while the rest of the listing is on its way.
    auto collect = [&](const std::string& Command) {
        ReceiveData(Command, *reader, false);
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
    const bool switchType = FTransferType != ftASCII;
    if (switchType) SetTransferType(ftASCII);
    try {
        collect(Trim((ADetails ? "LIST " : "NLST ") + ASpecifier));
        if (ADest) *ADest = *FRawListing;
        FListingIsMachineFormat = false;
        if (OnRetrievedDir) OnRetrievedDir(*this);
    } catch (...) {
        if (switchType) {
            try {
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
        const std::unique_ptr<TIdFTPListReader> reader = std::move(FListingReader);
        // The reader's entries, parsed while the listing arrived, stand unless the caller gave a
        // list of its own to fill.
        const bool own = !list && reader;
        if (own) list = reader->TakeEntries();
        if (!list) list = std::make_unique<TIdFTPListItems>();
        FListingItems = std::move(list);
        if (reader && !FRawListing->empty()) {
            auto decided = [&] {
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
