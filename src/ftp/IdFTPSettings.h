#pragma once

#include "ftp/IdFTPCommon.h"
#include "platform/RateLimiter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

inline constexpr int AutoServerTimeZone = -100000;

// Everything a client is told before it connects, as one value: a client takes it whole and an
// extra connection gets a copy of the first's. State the connection learns, the events, the
// socket and the handlers a client owns (TLS, compressor) are not part of it.
class TIdFTPSettings {
  public:
    // ---- Settings without rules ----
    std::string Host;
    int Port = 21;
    std::string Username;
    std::string Password;
    std::string Account;
    bool AutoLogin = true;
    TIdFtpProxySettings ProxySettings;
    TIdFTPClientIdentifier ClientInfo;
    bool UseMLIS = false;
    int ReadTimeout = 60000;    // ms, control connection; the whole reply must arrive within it
    int ConnectTimeout = 30000; // ms, control and passive data connections
    int TransferTimeout = 0;    // ms, data connection waits; 0: ReadTimeout
    int AcceptTimeout = 30000;  // ms, active mode: how long the server may take to connect
    int DataPort = 0;
    int DataPortMin = 0;
    int DataPortMax = 0;
    std::string ExternalIP;
    // Connect data connections to the host a PASV/EPSV reply names instead of the control
    // connection's peer. Off: a hostile server could aim the client at another machine.
    bool UsePassiveReplyHost = false;
    // A listing that goes past either limit is aborted (EIdFTPListingTooLarge); 0 or less: no
    // limit. Each line is kept (RawListing) and parsed, costing 500 bytes and more however short
    // it is, and long lines about four times their size: with the defaults a listing that never
    // ends takes at most about 1.3 GiB before it is cut, and a million ordinary entries list.
    std::int64_t MaxListingEntries = 1'000'000;
    std::int64_t MaxListingBytes = std::int64_t(256) << 20;
    int CompressionLevel = 7;
    int CompressionWindowBits = 15;
    int CompressionMemLevel = 8;
    int CompressionStrategy = 0;
    // Downloads take the server's modification time, uploads give theirs to the server (where
    // it can set one). Read by the session, which moves the files.
    bool KeepModificationTimes = true;
    // Minutes the times of the server's LIST are ahead of UTC; AutoServerTimeZone: the
    // server's SITE ZONE, else learned once a session (LearnListingTimeZone).
    int ServerTimeZoneMinutes = AutoServerTimeZone;
    // Pace the data connections of downloads and uploads (listings count as downloads). A copy
    // of the settings shares them, so that one limit holds for every client made from these
    // settings and a rate changed during a transfer holds within a second. Null: no limit.
    std::shared_ptr<TIdRateLimiter> DownloadLimiter;
    std::shared_ptr<TIdRateLimiter> UploadLimiter;
    // LIST -a, so that the server lists the names starting with "." too; a server that refuses
    // it is asked with LIST from then on. Machine listings show them anyway.
    bool ListHiddenFiles = false;
    // The character set of the server's names: empty or "UTF-8" (names pass as they are, and
    // OPTS UTF8 ON is sent when FEAT announces UTF8), or one of LegacyCharsets(): replies and
    // listings are converted to UTF-8 as they arrive, and commands back to the set as they are
    // written, a name from the server to its exact bytes. A command with a character the set
    // cannot write is refused (EIdFTPNameNotEncodable) before anything is sent. Read on Connect.
    std::string NameCharset;
    // Sent after login; while connected, TIdFTP::SetTransferType changes it and tells the server.
    TIdFTPTransferType TransferType = ftBinary;

    // ---- Settings with rules (setters raise, keeping the old value) ----
    // A client raises on Connect when TLS is asked for and it has no TLS handler. Leaving
    // implicit TLS moves port 990 back to 21, entering it moves 21 to 990; no TLS resets the
    // TLS details.
    TIdUseTLS UseTLS() const { return FUseTLS; }
    void SetUseTLS(TIdUseTLS Value);
    TAuthCmd AUTHCmd() const { return FAUTHCmd; }
    void SetAUTHCmd(TAuthCmd Value);
    bool UseCCC() const { return FUseCCC; }
    void SetUseCCC(bool Value);
    // A connection that left TLS (CCC) keeps the protection it set before.
    TIdFTPDataPortSecurity DataPortProtection() const { return FDataPortProtection; }
    void SetDataPortProtection(TIdFTPDataPortSecurity Value);
    bool UseExtensionDataPort() const { return FUseExtensionDataPort; }
    void SetUseExtensionDataPort(bool Value);
    bool TryNATFastTrack() const { return FTryNATFastTrack; }
    void SetTryNATFastTrack(bool Value);
    bool Passive() const { return FPassive; }
    void SetPassive(bool Value);
    TIdIPVersion IPVersion() const { return FIPVersion; }
    void SetIPVersion(TIdIPVersion Value);

    bool operator==(const TIdFTPSettings&) const = default;

  private:
    TIdUseTLS FUseTLS = utNoTLSSupport;
    TAuthCmd FAUTHCmd = tAuto;
    bool FUseCCC = false;
    TIdFTPDataPortSecurity FDataPortProtection = ftpdpsClear;
    bool FUseExtensionDataPort = false;
    bool FTryNATFastTrack = false;
    bool FPassive = false;
    TIdIPVersion FIPVersion = Id_IPv4;
};

} // namespace quillon
