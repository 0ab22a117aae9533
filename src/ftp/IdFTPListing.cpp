#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "ftplist/IdFTPList.h"

namespace quillon {

using namespace ftp_detail;

void TIdFTP::ListFolder(TStrings* ADest, const std::string& ASpecifier, bool ADetails) {
    checkArgument(ASpecifier);
    RequireConnected();
    FCollected.reset();
    auto buffer = std::make_unique<TIdFTPListCollector>(FMachineListingAvailable ? "MLST" : "",
                                                        FSystemDescription);
    buffer->SetLimits(MaxListingEntries, MaxListingBytes);
    // The lines are parsed while the rest of the listing is on its way.
    auto collect = [&](const std::string& Command) {
        ReceiveData(Command, *buffer, false);
        buffer->Finish();
        FListingItems.reset();
        FRawListing = buffer->TakeLines();
        FCollected = std::move(buffer);
    };
    if (FMachineListingAvailable) {
        collect(Trim("MLSD " + ASpecifier));
        if (OnRetrievedDir) OnRetrievedDir(*this);
        if (ADest) *ADest = FRawListing;
        FListingIsMachineFormat = true;
        return;
    }
    const bool switchType = FTransferType != ftASCII;
    if (switchType) SetTransferType(ftASCII);
    try {
        collect(Trim((ADetails ? "LIST " : "NLST ") + ASpecifier));
        if (ADest) *ADest = FRawListing;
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
        // The entries parsed during the transfer stand when the whole listing gets the parser
        // that made them (and no list of the caller's own is to be filled).
        TIdFTPListParseClass parser = nullptr;
        if (!FRawListing.empty())
            parser = FListingIsMachineFormat ? ListParserRegistry().FindParserById("MLST")
                                             : ListParserRegistry().FindParserForListing(
                                                   FRawListing, FSystemDescription, true);
        const std::unique_ptr<TIdFTPListCollector> collected = std::move(FCollected);
        bool adopted = false;
        if (!list && collected && parser) {
            list = collected->TakeEntries(parser);
            adopted = list != nullptr;
        }
        if (!list) list = std::make_unique<TIdFTPListItems>();
        FListingItems = std::move(list);
        if (adopted) {
            if (!FListingIsMachineFormat) {
                FListingFormat = std::string(parser->FormatId());
                FListingParser = parser;
            }
        } else if (FListingIsMachineFormat && !FRawListing.empty()) {
            ParseDirListing(FRawListing, *FListingItems, "MLST");
        } else if (!FRawListing.empty()) {
            DetectAndParseDirListing(FRawListing, *FListingItems, FListingFormat, FListingParser,
                                     FSystemDescription, true);
        }
        if (OnDirParseEnd) OnDirParseEnd(*this);
    }
    return *FListingItems;
}

} // namespace quillon
