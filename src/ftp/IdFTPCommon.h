#pragma once

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/TcpClient.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

enum TIdFTPTransferType { ftASCII, ftBinary };
enum TIdFTPTransferMode { dmStream, dmDeflate };
enum TIdUseTLS { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };
enum TAuthCmd { tAuto, tAuthTLS, tAuthSSL, tAuthTLSC, tAuthTLSP };
enum TIdFTPDataPortSecurity { ftpdpsClear, ftpdpsPrivate };
enum TIdFtpProxyType {
    fpcmNone,
    fpcmUserSite,
    fpcmSite,
    fpcmOpen,
    fpcmUserPass,
    fpcmTransparent,
    fpcmUserHostFireWallID,
    fpcmNovellBorder,
    fpcmHttpProxyWithFtp,
    fpcmCustomProxy,
};

struct TIdFtpProxySettings {
    TIdFtpProxyType ProxyType = fpcmNone;
    std::string Host;
    std::string UserName;
    std::string Password;
    int Port = 0;
    bool operator==(const TIdFtpProxySettings&) const = default;
};

// The identifier announced with CLNT.
class TIdFTPClientIdentifier {
  public:
    const std::string& ClientName() const { return FClientName; }
    const std::string& ClientVersion() const { return FClientVersion; }
    const std::string& PlatformDescription() const { return FPlatformDescription; }
    // Stored trimmed and cut at the first blank.
    void SetClientName(const std::string& Value);
    void SetClientVersion(const std::string& Value);
    void SetPlatformDescription(const std::string& Value) { FPlatformDescription = Value; }
    // Empty without a name; else name [version [platform]].
    std::string ClientIdentifier() const;
    bool operator==(const TIdFTPClientIdentifier&) const = default;

  private:
    std::string FClientName, FClientVersion, FPlatformDescription;
};

struct TIdFTPTZInfo {
    TDateTime GMTOffset = 0; // days
    bool GMTOffsetAvailable = false;
};

using TStrings = std::vector<std::string>;

// Errors of the FTP client, each with its fixed message.
#define QUILLON_FTP_ERROR(Name, Text)                                                              \
    class Name : public EIdException {                                                             \
      public:                                                                                      \
        Name() : EIdException(Text) {}                                                             \
        using EIdException::EIdException;                                                          \
    };

QUILLON_FTP_ERROR(EIdTLSClientCanNotSetWhileConnected,
                  "This value can not be set while the client is connected.")
QUILLON_FTP_ERROR(EIdTLSClientSSLIOHandlerRequred, "SSL IOHandler is required for this setting")
QUILLON_FTP_ERROR(EIdFTPNoAUTHWOSSL, "Can not set AUTH without SSL.")
QUILLON_FTP_ERROR(EIdFTPCanNotSetAUTHCon, "Can not set AUTH while connected.")
QUILLON_FTP_ERROR(EIdFTPNoCCCWOEncryption, "Can not set CCC without encyption.")
QUILLON_FTP_ERROR(EIdFTPNoDataPortProtectionWOEncryption,
                  "Can not set DataPortProtection with unencrypted connections.")
QUILLON_FTP_ERROR(EIdFTPNoDataPortProtectionAfterCCC,
                  "Can not set DataPortProtection after CCC issued.")
QUILLON_FTP_ERROR(EIdFTPMustUseExtWithIPv6,
                  "UseExtensionDataPort must be true for IPv6 connections.")
QUILLON_FTP_ERROR(EIdFTPMustUseExtWithNATFastTrack,
                  "UseExtensionDataPort must be true for NAT fasttracking.")
QUILLON_FTP_ERROR(EIdFTPPassiveMustBeTrueWithNATFT,
                  "Can not use active transfers with NAT fastracking.")
QUILLON_FTP_ERROR(EIdFTPWrongIOHandler, "IOHandler is of wrong type.")
QUILLON_FTP_ERROR(EIdTLSClientTLSHandShakeFailed, "SSL is not available on this server.")
QUILLON_FTP_ERROR(EIdTLSClientTLSNotAvailable, "Start SSL negotiation command failed.")
QUILLON_FTP_ERROR(EIdSocksServerCommandError, "Command not supported.")
QUILLON_FTP_ERROR(EIdFTPOnCustomFTPProxyRequired, "OnCustomFTPProxy required but not assigned")
QUILLON_FTP_ERROR(EIdFTPUnknownOTPMethodException, "Unknown OTP method")
QUILLON_FTP_ERROR(EIdFTPServerSentInvalidPort, "Server sent invalid port number (%s)")
QUILLON_FTP_ERROR(EIdFTPFileAlreadyExists, "Destination file already exists.")
QUILLON_FTP_ERROR(EIdFTPUploadFileNameCanNotBeEmpty, "The destination filename can not be empty")
// A command argument holding CR or LF, which would inject further commands.
QUILLON_FTP_ERROR(EIdFTPIllegalCommandCharacter,
                  "A command argument must not contain CR or LF characters.")
// A command holds a character that the site's character set of names cannot write.
QUILLON_FTP_ERROR(EIdFTPNameNotEncodable,
                  "The name cannot be written in the server's character set.")
// The data connection could not be opened or the server never connected to it.
QUILLON_FTP_ERROR(EIdFTPDataConnectionFailed, "Can not open the data connection.")
// The server's TLS certificate failed verification and its fingerprint was not accepted.
QUILLON_FTP_ERROR(EIdTLSCertificateRejected, "The server's certificate was refused.")
// The server's reply was not complete within the read timeout.
QUILLON_FTP_ERROR(EIdFTPReplyTimeout, "Timed out waiting for the server's reply.")
// The server's reply went on past IdMaxReplyLines or IdMaxReplyBytes.
QUILLON_FTP_ERROR(EIdFTPReplyTooLarge, "The server's reply is too large.")

#undef QUILLON_FTP_ERROR

// A binary download that did not come to the size it was held to (the caller's, else the one
// the server announced in its 150 reply): the server ended it with fewer bytes, or sent more and
// the transfer stopped at the size. The counts are of the whole file, a restart's offset
// included.
class EIdFTPTransferSize : public EIdException {
  public:
    EIdFTPTransferSize(const std::string& Message, std::int64_t Expected, std::int64_t Received,
                       bool Longer)
        : EIdException(Message), Expected(Expected), Received(Received), Longer(Longer) {}
    std::int64_t Expected;
    std::int64_t Received; // written locally: at most Expected
    bool Longer;           // the server had more to send
};

// "300000 of 1000000 bytes", with the sizes in MB too when they are large; Total < 0: unknown.
std::string TransferAmountText(std::int64_t Done, std::int64_t Total);

// What the client needs of a TLS layer. None is built in; without one the client stays at
// utNoTLSSupport and runs no TLS step.
class TIdFTPTLSHandler {
  public:
    virtual ~TIdFTPTLSHandler() = default;
    // Starts TLS on the control connection now (after AUTH, or at once for implicit TLS).
    virtual void StartTLS(TIdTCPConnection& Control) = 0;
    // The control connection carries clear text from now on (after CCC).
    virtual void EndTLS(TIdTCPConnection& Control) = 0;
    // Starts TLS on a data connection of the session whose control connection is Control.
    virtual void StartDataTLS(TIdTCPConnection& Data, TIdTCPConnection& Control) = 0;
};

// The MODE Z codec. None is built in; MODE Z is requested only while one is attached.
class TIdZLibCompressorBase {
  public:
    virtual ~TIdZLibCompressorBase() = default;
    // Deflates Source from its position to its end onto Data.
    virtual void CompressFTPToIO(TStream& Source, TIdTCPConnection& Data, int Level, int WindowBits,
                                 int MemLevel, int Strategy) = 0;
    // Inflates everything Data delivers until it closes into Dest.
    virtual void DecompressFTPFromIO(TIdTCPConnection& Data, TStream& Dest, int WindowBits) = 0;
};

} // namespace quillon
