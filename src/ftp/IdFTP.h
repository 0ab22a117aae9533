#pragma once

#include "ftp/IdFTPCommon.h"
#include "ftp/IdFTPFeatures.h"
#include "ftp/IdFTPSettings.h"
#include "ftp/IdReplyFTP.h"
#include "ftplist/IdFTPListParseBase.h"
#include "ftplist/IdFTPListReader.h"
#include "ftplist/IdFTPListTypes.h"
#include "platform/NameCodec.h"
#include "platform/Stream.h"
#include "platform/TcpClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class TIdFTP;

enum TIdFTPLogDirection { ldSent, ldReceived };

// The FTP protocol client: one control connection, one data connection per transfer. Every
// operation blocks and raises an EIdException (EIdReplyRFCError for refused replies) on failure.
class TIdFTP {
  public:
    TIdFTP();
    // Disconnects (QUIT) when connected, so OnLogLine and OnStatus may still fire from here:
    // whatever they capture must outlive the client.
    virtual ~TIdFTP();
    TIdFTP(const TIdFTP&) = delete;
    TIdFTP& operator=(const TIdFTP&) = delete;

    // What the client is told: the connection's part is read on Connect, the rest by each
    // operation; while connected, SetTransferType changes the transfer type and tells the server.
    TIdFTPSettings Settings;

    // ---- Handlers and the transfer type while connected ----
    // Sets Settings.TransferType, sending TYPE when connected. Ignored when unchanged or during a
    // transfer.
    void SetTransferType(TIdFTPTransferType Value);
    // The TLS-capable connection handler; none by default. Removing it resets Settings' UseTLS.
    TIdFTPTLSHandler* TLSHandler() const { return FTLSHandler.get(); }
    void SetTLSHandler(std::unique_ptr<TIdFTPTLSHandler> Handler);
    TIdZLibCompressorBase* Compressor() const { return FCompressor.get(); }
    // Removing the compressor while connected returns to stream mode.
    void SetCompressor(std::unique_ptr<TIdZLibCompressorBase> Value);

    // ---- Events (all optional) ----
    std::function<void(TIdFTP&, TIdStatus, const std::string&)> OnStatus;
    std::function<void(TIdFTP&, TIdWorkMode, std::int64_t CountMax)> OnWorkBegin;
    std::function<void(TIdFTP&, TIdWorkMode, std::int64_t Count)> OnWork;
    std::function<void(TIdFTP&, TIdWorkMode)> OnWorkEnd;
    // Every command line sent (the password masked as "PASS ****") and every reply line read.
    std::function<void(TIdFTP&, TIdFTPLogDirection, const std::string&)> OnLogLine;
    std::function<void(TIdFTP&, const std::string& AMsg)> OnBannerBeforeLogin;
    std::function<void(TIdFTP&, const std::string& AMsg)> OnBannerAfterLogin;
    std::function<void(TIdFTP&)> OnAfterClientLogin;
    std::function<void(TIdFTP&, std::string& VAcct)> OnNeedAccount;
    std::function<void(TIdFTP&)> OnCustomFTPProxy;
    std::function<void(TIdFTP&, bool& VContinue)> OnTLSNotAvailable;
    std::function<void(TIdFTP&, bool& VContinue)> OnTlsHandshakeError;
    std::function<void(TIdFTP&, bool& VContinue)> OnAuthCommandRejected;
    std::function<void(TIdFTP&, TIdTCPConnection& ADataChannel)> OnDataChannelCreate;
    std::function<void(TIdFTP&, TIdTCPConnection& ADataChannel)> OnDataChannelDestroy;
    std::function<void(TIdFTP&)> OnRetrievedDir;
    std::function<void(TIdFTP&)> OnDirParseStart;
    std::function<void(TIdFTP&)> OnDirParseEnd;
    std::function<void(TIdFTP&, std::unique_ptr<TIdFTPListItems>& VFTPList)> OnCreateFTPList;

    // ---- Connection and login ----
    void Connect();
    // Sends QUIT (reading its reply only when one is ready within 10 ms) when NotifyPeer, then
    // closes.
    void Disconnect(bool NotifyPeer = true);
    bool Connected() const;
    // Between commands: whether the server has closed the session meanwhile (a 421 it sent, a
    // close, a reset, or keep-alive probes that went unanswered). Reads what the server sent
    // unasked, so only while no command is waiting for its reply.
    bool IdleConnectionLost();
    void Authenticate();
    bool HasFeature(std::string_view Name) const;
    // Some AUTH feature line lists TLS, SSL, TLS-C or TLS-P.
    bool SupportsTLS() const;
    void PrepareDataSecurity();
    // Host, or Host:Port when Port is not 21.
    std::string TargetHost() const;

    // ---- Commands and replies ----
    // Writes Line, reads the reply into LastReply and checks its code (empty list: any).
    int SendCommand(std::string_view Line, std::initializer_list<int> Accepted);
    int SendCommand(std::string_view Line, const std::vector<int>& Accepted);
    // -1: any code.
    int SendCommand(std::string_view Line, int Accepted = -1);
    int ReadReply(std::initializer_list<int> Accepted);
    int ReadReply(const std::vector<int>& Accepted);
    int ReadReply(int Accepted = -1);
    // Writes a command without reading a reply. Raises EIdFTPIllegalCommandCharacter for CR or LF.
    void WriteLine(std::string_view Line);

    const TIdReplyFTP& LastReply() const { return FLastReply; }
    const TIdReplyFTP& GreetingReply() const { return FGreetingReply; }
    const TIdReplyFTP& LoginReply() const { return FLoginReply; }

    // ---- Session state ----
    bool ControlTlsActive() const { return FControlTlsActive; }
    bool ClearControlIssued() const { return FClearControlIssued; }
    bool ExtDataPortInUse() const { return FExtDataPortInUse; }
    bool MachineListingAvailable() const { return FMachineListingAvailable; }
    // The FEAT reply's feature lines, and the same parsed.
    const TStrings& Features() const { return FFeatures.Lines(); }
    const TIdFTPFeatures& FeatureSet() const { return FFeatures; }
    const std::string& SystemDescription() const { return FSystemDescription; }
    const TIdFTPTZInfo& ServerTimeZone() const { return FServerTimeZone; }
    bool CompressionActive() const { return FCompressionActive; }
    bool RestartProbed() const { return FRestartProbed; }
    bool RestartSupported() const { return FRestartSupported; }
    // The server refused LIST -a in this session: listings use LIST.
    bool ListAllRefused() const { return FListAllRefused; }
    // The converter of the session's character set of names; null when names are UTF-8.
    const TIdNameCodec* NameCodec() const { return FNameCodec.get(); }
    // The data connection of the running transfer, or null.
    TIdTCPConnection* DataChannel() const { return FDataChannel.get(); }

    // ---- Transfers ----
    void SetTransferMode(TIdFTPTransferMode Mode);
    // REST probe, once per client object.
    bool CanRestart();
    // ASize: the remote file's size as the caller knows it (a listing, SIZE), -1 when unknown.
    // A binary download is held to a size: on a fresh transfer the one the server's 150 reply
    // announces ("(1000000 bytes)"), else ASize. It stops at that size when the server sends
    // more, and fails when the server ends it with fewer bytes; either raises
    // EIdFTPTransferSize, the bytes that came kept in ADest.
    void Retrieve(const std::string& ASourceFile, TStream& ADest, bool AResume = false,
                  std::int64_t ASize = -1);
    void Retrieve(const std::string& ASourceFile, const std::string& ADestFile,
                  bool ACanOverwrite = false, bool AResume = false);
    void Store(TStream& ASource, const std::string& ADestFile, bool AAppend = false);
    // An empty ADestFile stores under the local file's name.
    void Store(const std::string& ASourceFile, const std::string& ADestFile = {},
               bool AAppend = false);
    // REST AStartPoint, then STOR of ASource from AStartPoint on: the server writes from there.
    // A refused REST raises its EIdReplyRFCError before any data moves.
    void StoreFrom(TStream& ASource, const std::string& ADestFile, std::int64_t AStartPoint);
    // LIST (ADetails) or NLST, or MLSD when machine listings are available.
    void ListFolder(TStrings* ADest = nullptr, const std::string& ASpecifier = {},
                    bool ADetails = true);
    const TStrings& RawListing() const { return *FRawListing; }
    bool ListingIsMachineFormat() const { return FListingIsMachineFormat; }
    // Parsed entries of the last listing, parsed on first use.
    TIdFTPListItems& ListingItems();
    const std::string& ListingFormat() const { return FListingFormat; }
    TIdFTPListParseClass ListingParser() const { return FListingParser; }
    // Cancels the running transfer or listing; callable from any thread, and from the wait hook
    // of the transfer's own. The transfer sends ABOR, reads the replies and raises
    // EIdOperationCancelled. Without a transfer running it does nothing.
    virtual void CancelTransfer();
    // True while a transfer or listing has a data connection or waits for one.
    bool TransferInProgress() const;
    // The size the running (or last) download is held to, once its data command was answered;
    // -1 when none (ASCII type, nothing told it, or a listing since).
    std::int64_t TransferSize() const { return FTransferSize; }

    // ---- Remote commands ----
    void SendCwd(const std::string& APath);
    void SendCdup();
    std::string QueryPwd();
    void SendMkd(const std::string& APath);
    void SendRmd(const std::string& APath);
    void SendDele(const std::string& APath);
    void SendRename(const std::string& AOldName, const std::string& ANewName);
    // SIZE in bytes; -1 when the server refuses it or does not know.
    std::int64_t Size(const std::string& APath);
    // SITE CHMOD with Mode in octal ("SITE CHMOD 755 name"). Raises the server's refusal.
    void SiteChmod(int Mode, const std::string& APath);
    bool HasVerifyCommand() const;
    bool VerifyRemoteFile(const std::string& ALocalFile, const std::string& ARemoteFile,
                          std::int64_t AStartPoint = 0, std::int64_t AByteCount = 0);

    // ---- Modification times, in seconds since 1970 UTC ----
    // MDTM; none when the server refuses it. A server that does not know the command is not
    // asked again in the session.
    std::optional<std::int64_t> ModifiedTime(const std::string& APath);
    // MLST's size and modify facts of one entry (UTC); false when the server offers no MLST or
    // refuses it.
    bool MachineEntry(const std::string& APath, std::int64_t& ASize,
                      std::optional<std::int64_t>& AModified);
    // MFMT where FEAT announces it, else SITE UTIME, tried once a session and not again after a
    // refusal. False when the time could not be set.
    bool SetModifiedTime(const std::string& APath, std::int64_t AUtc);
    // How SetModifiedTime sets times in this session: stmUntried until it first ran.
    enum TSetTimeMethod { stmUntried, stmMfmt, stmSiteUtime, stmNone };
    TSetTimeMethod SetTimeMethod() const { return FSetTimeMethod; }
    // The offset of LIST times: ServerTimeZoneMinutes when set, else SITE ZONE's, else the one
    // learned this session; none when still unknown.
    std::optional<int> ListingTimeZoneMinutes() const;
    // Learns the offset of LIST times once a session from an entry listed with at least minutes
    // and the MDTM of the same file. True when an offset is known afterwards.
    bool LearnListingTimeZone(const std::string& APath, TDateTime AListed);

  protected:
    virtual void DoBeforeGet() {}
    virtual void DoBeforePut(TStream&) {}
    virtual void DoAfterGet(TStream&) {}
    virtual void DoAfterPut() {}

  private:
    struct LoginStep;
    void Status(TIdStatus Status, const std::string& Text);
    void RequireConnected() const;
    void CheckCommandText(std::string_view Line) const;
    void LogSent(std::string_view Line);
    int CheckReply(const std::vector<int>& Accepted);
    void ReadReplyInto();
    void ConnectControl();
    void CloseControl();
    void NegotiateTLS();
    void RunLoginScheme();
    bool RunStep(const LoginStep& Step);
    void AccountStep();
    std::string LoginPassword() const;
    void NATFastTrackStep();
    void SystStep();
    void SiteZoneStep();
    bool ServerReportsZone() const;

    struct DataTarget {
        std::string Host;
        int Port = 0;
    };
    DataTarget NegotiatePassive(const std::string& DataCommand);
    DataTarget PlainPassive();
    DataTarget ExtendedPassive();
    int SendPassiveCommand(const std::string& Command);
    // Listens for the server's data connection and tells it where (EPRT, else PORT).
    void NegotiateActive(TIdTCPListener& Listener);
    std::unique_ptr<TIdTCPConnection> NewDataConnection();
    void ConfigureDataChannel(TIdTCPConnection& Data);
    void OpenPassiveData(const DataTarget& Target);
    void AcceptActiveData(TIdTCPListener& Listener);
    // Where a transfer stands when it fails: decides what the control connection still owes.
    enum class TDataStage { Negotiating, CommandWritten, CommandAccepted };
    enum class TDataDirection { Download, Upload };
    // Size: a file's size as known (-1: unknown), to hold the download to (see Retrieve); none
    // for a listing.
    void ReceiveData(const std::string& Command, TStream& Dest, bool Restart = false,
                     std::optional<std::int64_t> Size = std::nullopt);
    // RestartAt >= 0: REST RestartAt just before the command.
    void SendData(const std::string& Command, TStream& Source, bool FromStart,
                  std::int64_t RestartAt = -1);
    // One transfer over a new data connection, passive or active: BeforeCommand runs just before
    // the data command is written (downloads: REST), MoveData once the connection is ready.
    void TransferData(const std::string& Command, TDataDirection Direction,
                      const std::function<void()>& BeforeCommand,
                      const std::function<void()>& MoveData);
    void EndDataTransfer();
    void StartDataSecurity();
    void AbandonDataTransfer(TDataStage Stage);
    void RaiseIfCancelled();
    void ReadAbortReplies();
    std::unique_ptr<TIdTCPConnection> TakeDataChannel();
    // WriteBehind: Dest is written on a thread of its own (files; a listing is parsed as it
    // comes, on this thread).
    void ReadDataInto(TStream& Dest, bool WriteBehind = false);
    void WriteDataFrom(TStream& Source, bool FromStart);

    std::unique_ptr<TIdTCPConnection> FControl;
    std::unique_ptr<TIdFTPTLSHandler> FTLSHandler;
    std::unique_ptr<TIdZLibCompressorBase> FCompressor;

    TIdReplyFTP FLastReply, FGreetingReply, FLoginReply;
    bool FControlTlsActive = false;
    bool FClearControlIssued = false;
    // PROT P is in force: what the server was told last, which outlives a CCC.
    bool FDataProtected = false;
    bool FExtDataPortInUse = false;
    bool FMachineListingAvailable = false;
    TIdFTPFeatures FFeatures;
    std::string FSystemDescription;
    TIdFTPTZInfo FServerTimeZone;
    bool FCompressionActive = false;
    bool FRestartProbed = false;
    bool FRestartSupported = false;
    bool FMdtmRefused = false;
    TSetTimeMethod FSetTimeMethod = stmUntried;
    std::optional<int> FLearnedZoneMinutes;
    bool FZoneLearningTried = false;
    bool FListAllRefused = false;
    TDataDirection FDataDirection = TDataDirection::Download;
    std::int64_t FTransferSize = -1;

    mutable std::mutex FDataMutex; // guards FDataChannel and FListener against CancelTransfer
    std::unique_ptr<TIdTCPConnection> FDataChannel;
    std::unique_ptr<TIdTCPListener> FListener;
    std::atomic<bool> FAbortRequested{false};
    std::atomic<bool> FTransferRunning{false};

    // The lines, kept once: the entries refer to them.
    std::shared_ptr<const TStrings> FRawListing = std::make_shared<const TStrings>();
    // What the listing was received into: it parsed on the way where the format allows.
    std::unique_ptr<TIdFTPListReader> FListingReader;
    // The converter of NameCharset for the session; null for UTF-8.
    std::unique_ptr<TIdNameCodec> FNameCodec;
    bool FListingIsMachineFormat = false;
    std::unique_ptr<TIdFTPListItems> FListingItems;
    std::string FListingFormat;
    TIdFTPListParseClass FListingParser = nullptr;
};

} // namespace quillon
