#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "platform/WriteBehind.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

namespace quillon {

using namespace ftp_detail;

namespace {

// The byte count a preliminary reply announces at the end of a line, as wu-ftpd, vsftpd and
// proftpd write it: "150 Opening BINARY mode data connection for x (1000000 bytes)." -1 when no
// line ends so (pure-ftpd tells kbytes, pyftpdlib and IIS tell nothing).
std::int64_t announcedByteCount(const TIdReply& Reply) {
    std::int64_t found = -1;
    for (const std::string& text : Reply.Text) {
        std::string_view line = text;
        while (!line.empty() && (line.back() == '.' || line.back() == ' ' || line.back() == '\r'))
            line.remove_suffix(1);
        constexpr std::string_view unit = " bytes)";
        if (line.size() <= unit.size()) continue;
        std::string tail(line.substr(line.size() - unit.size()));
        for (char& c : tail)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (tail != unit) continue;
        line.remove_suffix(unit.size());
        const std::size_t open = line.rfind('(');
        if (open == std::string_view::npos) continue;
        const std::string_view digits = line.substr(open + 1);
        std::int64_t count = -1;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (error == std::errc() && end == digits.data() + digits.size() && count >= 0)
            found = count;
    }
    return found;
}

// Holds a download to Limit bytes: what a write brings beyond it is dropped and the transfer
// stops, so a server that keeps sending cannot fill the disk.
class TSizeBoundStream : public TStream {
  public:
    explicit TSizeBoundStream(TStream& Dest) : FDest(Dest) {}
    std::int64_t Limit = -1; // bytes this transfer may write; -1: no limit
    std::int64_t Written = 0;
    // The whole file's size and its restart offset, for the message.
    std::int64_t Expected = -1;
    std::int64_t Start = 0;

    std::size_t Read(void* Buffer, std::size_t Count) override { return FDest.Read(Buffer, Count); }
    void Write(const void* Buffer, std::size_t Count) override {
        if (Limit >= 0 && std::int64_t(Count) > Limit - Written) {
            const auto room = std::size_t(std::max<std::int64_t>(Limit - Written, 0));
            if (room > 0) FDest.Write(Buffer, room);
            Written += std::int64_t(room);
            const std::string size = TransferAmountText(Expected, -1);
            throw EIdFTPTransferSize("The server sent more than the " + size +
                                         " it announced: the transfer stopped at " + size,
                                     Expected, Start + Written, true);
        }
        FDest.Write(Buffer, Count);
        Written += std::int64_t(Count);
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        return FDest.Seek(Offset, Origin);
    }
    std::int64_t Size() override { return FDest.Size(); }

  private:
    TStream& FDest;
};

std::string megabytes(std::int64_t Bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(Bytes) / 1e6);
    std::string out = text;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out;
}

} // namespace

std::string TransferAmountText(std::int64_t Done, std::int64_t Total) {
    constexpr std::int64_t large = 10'000'000;
    if (Total < 0)
        return Done >= large ? megabytes(Done) + " MB (" + std::to_string(Done) + " bytes)"
                             : std::to_string(Done) + " bytes";
    const std::string exact = std::to_string(Done) + " of " + std::to_string(Total) + " bytes";
    if (Total < large) return exact;
    return megabytes(Done) + " of " + megabytes(Total) + " MB (" + exact + ")";
}

// The transfers: one data connection each, from the data command to the final reply, and the
// way out of a failed or cancelled one.

void TIdFTP::SetTransferMode(TIdFTPTransferMode Mode) {
    if (Mode == dmDeflate) {
        if (!FCompressor || !FFeatures.ModeZ()) return;
        if (SendCommand("MODE Z") == 200) FCompressionActive = true;
    } else {
        if (SendCommand("MODE S") == 200) FCompressionActive = false;
    }
}

bool TIdFTP::CanRestart() {
    if (!FRestartProbed) {
        FRestartSupported = SendCommand("REST 1") == 350;
        SendCommand("REST 0");
        FRestartProbed = true;
    }
    return FRestartSupported;
}

std::unique_ptr<TIdTCPConnection> TIdFTP::TakeDataChannel() {
    std::lock_guard lock(FDataMutex);
    FListener.reset();
    return std::move(FDataChannel);
}

void TIdFTP::ReadDataInto(TStream& Dest, bool WriteBehind) {
    if (!FCompressionActive || !FCompressor) {
        FDataChannel->ReadStream(Dest, WriteBehind);
        return;
    }
    if (!WriteBehind) {
        FCompressor->DecompressFTPFromIO(*FDataChannel, Dest, Settings.CompressionWindowBits);
        return;
    }
    TWriteBehind ring(Dest);
    TWriteBehindStream behind(ring, Dest.Position());
    try {
        FCompressor->DecompressFTPFromIO(*FDataChannel, behind, Settings.CompressionWindowBits);
        behind.Flush();
    } catch (...) {
        try {
            behind.Flush();
        } catch (...) {
            // The transfer's own failure is the one to report.
        }
        ring.FinishQuietly();
        throw;
    }
    ring.Finish();
}

void TIdFTP::WriteDataFrom(TStream& Source, bool FromStart) {
    if (FromStart) Source.SetPosition(0);
    try {
        if (FCompressionActive && FCompressor) {
            FCompressor->CompressFTPToIO(
                Source, *FDataChannel, Settings.CompressionLevel, Settings.CompressionWindowBits,
                Settings.CompressionMemLevel, Settings.CompressionStrategy);
        } else {
            FDataChannel->WriteStream(Source, -1);
        }
    } catch (const EIdConnClosedGracefully&) {
        // The server ended the upload; its final reply tells whether that was a refusal.
    } catch (const EIdSocketError& e) {
        if (e.LastError != EPIPE && e.LastError != ECONNRESET) throw;
    }
}

void TIdFTP::ReadAbortReplies() {
    // A preliminary reply may still come first: pure-ftpd reports a cut transfer's statistics
    // under its 150, and that stands for the transfer's reply, so ABOR's own follows alone.
    bool transferAnswered = false;
    for (;;) {
        ReadReplyInto();
        if (FLastReply.CodeNumber() / 100 != 1) break;
        transferAnswered = true;
    }
    const int r = CheckReply({225, 226, 250, 426, 450, 451, 425, 550, 552});
    if (transferAnswered) return;
    if (r == 226 || r == 426 || r == 450 || r == 451 || r == 425 || r == 550) {
        try {
            ReadReply({226, 225});
        } catch (const EIdFTPReplyTimeout&) {
            // Some servers answer ABOR with a single reply.
            return;
        }
    }
    if (r == 226 && FControl->Readable(10)) ReadReply({226, 426, 450, 451, 425, 550});
}

void TIdFTP::EndDataTransfer() {
    if (auto data = TakeDataChannel()) {
        if (OnDataChannelDestroy) OnDataChannelDestroy(*this, *data);
        data->Disconnect();
    }
    if (FLastReply.CodeNumber() / 100 >= 3) {
        Status(ftpAborted, "Transfer aborted");
        return;
    }
    Status(ftpReady, "Transfer complete");
    if (!FAbortRequested) {
        ReadReply({226, 225, 250});
        return;
    }
    // Cancelled: the data connection was cut under the read or write, which then ended as if
    // the transfer had; only this thread writes to the control connection, so ABOR goes out here.
    try {
        WriteLine("ABOR");
        ReadAbortReplies();
    } catch (const EIdConnClosedGracefully&) {
        // proftpd ends the whole session when a protected data connection is cut. The cancel is
        // still what happened; Connected() now says the session is gone.
    }
    Status(ftpAborted, "Transfer aborted");
    RaiseIfCancelled();
}

void TIdFTP::RaiseIfCancelled() {
    if (FAbortRequested.exchange(false)) throw EIdOperationCancelled("Transfer cancelled.");
}

// Data connections are protected as the server was told: after a clear-text fallback it expects
// clear data whatever DataPortProtection says, and after CCC the level set before.
void TIdFTP::StartDataSecurity() {
    if (FControlTlsActive && FDataProtected && FTLSHandler)
        FTLSHandler->StartDataTLS(*FDataChannel, *FControl);
}

// The transfer failed. What the server still owes depends on how far it got: nothing before the
// data command; its reply after the command was written; after an accepted command, the replies to
// an ABOR. Waiting for a final reply that cannot come (the data connection never opened) would
// hang, so this path reads only what is due, each read bounded by ReadTimeout.
void TIdFTP::AbandonDataTransfer(TDataStage Stage) {
    if (auto data = TakeDataChannel()) {
        if (OnDataChannelDestroy) OnDataChannelDestroy(*this, *data);
        data->Disconnect();
    }
    try {
        if (Stage == TDataStage::CommandWritten) {
            ReadReplyInto();
            if (FLastReply.CodeNumber() / 100 == 1) Stage = TDataStage::CommandAccepted;
        }
        if (Stage == TDataStage::CommandAccepted) {
            WriteLine("ABOR");
            ReadAbortReplies();
        }
    } catch (const EIdException&) {
        // The original failure is what the caller needs to see.
    }
    Status(ftpAborted, "Transfer aborted");
}

void TIdFTP::ReceiveData(const std::string& Command, TStream& Dest, bool Restart,
                         std::optional<std::int64_t> Size) {
    FTransferSize = -1;
    if (!Size) {
        TransferData(
            Command, TDataDirection::Download, [] {}, [&] { ReadDataInto(Dest); });
        return;
    }
    TSizeBoundStream bound(Dest);
    bound.Start = Dest.Position();
    TransferData(
        Command, TDataDirection::Download,
        [&] {
            if (Restart) SendCommand("REST " + std::to_string(bound.Start), 350);
        },
        [&] {
            // In ASCII type the line ends change the count. The 150 reply's count is the
            // freshest (a listing may be old); after REST servers differ in what it counts
            // (vsftpd the whole file, proftpd the rest), so there only the caller's size holds.
            if (Settings.TransferType == ftBinary) {
                const std::int64_t announced = Restart ? -1 : announcedByteCount(FLastReply);
                FTransferSize = announced >= 0 ? announced : *Size;
            }
            if (FTransferSize >= 0) {
                bound.Expected = FTransferSize;
                bound.Limit = std::max<std::int64_t>(FTransferSize - bound.Start, 0);
            }
            // Receiving and writing overlap: one after the other, each waits for the other.
            ReadDataInto(bound, true);
        });
    if (bound.Limit >= 0 && bound.Written < bound.Limit)
        throw EIdFTPTransferSize(
            "The server ended the transfer after " +
                TransferAmountText(bound.Start + bound.Written, bound.Expected),
            bound.Expected, bound.Start + bound.Written, false);
}

void TIdFTP::SendData(const std::string& Command, TStream& Source, bool FromStart,
                      std::int64_t RestartAt) {
    TransferData(
        Command, TDataDirection::Upload,
        [&] {
            if (RestartAt >= 0) SendCommand("REST " + std::to_string(RestartAt), 350);
        },
        [&] { WriteDataFrom(Source, FromStart); });
}

void TIdFTP::TransferData(const std::string& Command, TDataDirection Direction,
                          const std::function<void()>& BeforeCommand,
                          const std::function<void()>& MoveData) {
    FAbortRequested = false;
    FDataDirection = Direction;
    Status(ftpTransfer, "Starting FTP transfer");
    const bool upload = Direction == TDataDirection::Upload;
    // A passive upload writes its command before the data connection opens, a download after.
    const bool commandFirst = upload && Settings.Passive();
    const std::vector<int> accepted = !upload              ? std::vector<int>{125, 150, 154}
                                      : Settings.Passive() ? std::vector<int>{110, 125, 150}
                                                           : std::vector<int>{125, 150};
    TDataStage stage = TDataStage::Negotiating;
    auto writeCommand = [&] {
        stage = TDataStage::CommandWritten;
        WriteLine(Command);
    };
    auto readCommandReply = [&] {
        try {
            ReadReply(accepted);
        } catch (const EIdReplyRFCError&) {
            stage = TDataStage::Negotiating;
            throw;
        }
        stage = TDataStage::CommandAccepted;
    };
    auto abandon = [&] {
        AbandonDataTransfer(stage);
        RaiseIfCancelled();
    };
    if (Settings.Passive()) {
        const DataTarget target = NegotiatePassive(Command);
        if (commandFirst) {
            BeforeCommand();
            writeCommand();
        }
        {
            std::lock_guard lock(FDataMutex);
            FDataChannel = NewDataConnection();
        }
        try {
            OpenPassiveData(target);
            if (!commandFirst) {
                BeforeCommand();
                writeCommand();
            }
            readCommandReply();
            StartDataSecurity();
            MoveData();
        } catch (const EIdFTPDataConnectionFailed&) {
            abandon();
            // The command went out before the data connection: a server that refuses it may
            // close its passive port first (proftpd). Its refusal is the real cause.
            if (commandFirst && stage == TDataStage::CommandWritten &&
                FLastReply.CodeNumber() >= 500)
                FLastReply.RaiseAsError();
            throw;
        } catch (...) {
            abandon();
            throw;
        }
    } else {
        {
            std::lock_guard lock(FDataMutex);
            FListener = std::make_unique<TIdTCPListener>();
        }
        try {
            NegotiateActive(*FListener);
            BeforeCommand();
            writeCommand();
            readCommandReply();
            AcceptActiveData(*FListener);
            StartDataSecurity();
            MoveData();
        } catch (...) {
            abandon();
            throw;
        }
    }
    EndDataTransfer();
}

void TIdFTP::Retrieve(const std::string& ASourceFile, TStream& ADest, bool AResume,
                      std::int64_t ASize) {
    checkArgument(ASourceFile);
    RequireConnected();
    const bool restart = AResume && CanRestart();
    if (!restart) ADest.SetPosition(0);
    ReceiveData("RETR " + ASourceFile, ADest, restart, ASize);
}

void TIdFTP::Retrieve(const std::string& ASourceFile, const std::string& ADestFile,
                      bool ACanOverwrite, bool AResume) {
    checkArgument(ASourceFile);
    RequireConnected();
    const bool restart = AResume && CanRestart();
    std::unique_ptr<TFileStream> file;
    if (restart) {
        // Resuming continues the local file whether or not overwriting is allowed.
        file = std::make_unique<TFileStream>(ADestFile, TFileStream::fmOpenAppend);
    } else if (ACanOverwrite) {
        DeleteFileOrRaise(ADestFile);
        file = std::make_unique<TFileStream>(ADestFile, TFileStream::fmCreate);
    } else {
        if (FileExists(ADestFile)) throw EIdFTPFileAlreadyExists();
        file = std::make_unique<TFileStream>(ADestFile, TFileStream::fmCreate);
    }
    try {
        Retrieve(ASourceFile, *file, restart);
    } catch (...) {
        // A part of the file would pass for the whole; a resumed one keeps its part for the
        // next attempt.
        file.reset();
        std::error_code ignored;
        if (!restart) std::filesystem::remove(ADestFile, ignored);
        throw;
    }
}

void TIdFTP::Store(TStream& ASource, const std::string& ADestFile, bool AAppend) {
    if (ADestFile.empty()) throw EIdFTPUploadFileNameCanNotBeEmpty();
    checkArgument(ADestFile);
    RequireConnected();
    DoBeforePut(ASource);
    if (AAppend) {
        SendData("APPE " + ADestFile, ASource, false);
    } else {
        SendData("STOR " + ADestFile, ASource, true);
    }
    DoAfterPut();
}

void TIdFTP::Store(const std::string& ASourceFile, const std::string& ADestFile, bool AAppend) {
    const std::string remote = ADestFile.empty() ? ExtractFileName(ASourceFile) : ADestFile;
    checkArgument(remote);
    RequireConnected();
    TFileStream file(ASourceFile, TFileStream::fmOpenRead);
    Store(file, remote, AAppend);
}

void TIdFTP::StoreFrom(TStream& ASource, const std::string& ADestFile, std::int64_t AStartPoint) {
    if (ADestFile.empty()) throw EIdFTPUploadFileNameCanNotBeEmpty();
    checkArgument(ADestFile);
    RequireConnected();
    DoBeforePut(ASource);
    ASource.SetPosition(AStartPoint);
    SendData("STOR " + ADestFile, ASource, false, AStartPoint);
    DoAfterPut();
}

std::int64_t TIdFTP::Size(const std::string& APath) {
    checkArgument(APath);
    RequireConnected();
    if (SendCommand("SIZE " + APath) != 213 || FLastReply.Text.empty()) return -1;
    std::int64_t size = -1;
    const std::string text = Trim(FLastReply.Text[0]);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size() && size >= 0 ? size : -1;
}

void TIdFTP::CancelTransfer() {
    // Only the transfer's own thread talks on the control connection: a cancel marks the
    // transfer and cuts its data connection; that thread then sends ABOR and reports the cancel.
    std::lock_guard lock(FDataMutex);
    if (!FDataChannel && !FListener) return;
    FAbortRequested = true;
    if (FDataChannel) FDataChannel->Abort();
}

bool TIdFTP::TransferInProgress() const {
    std::lock_guard lock(FDataMutex);
    return FDataChannel || FListener;
}

} // namespace quillon
