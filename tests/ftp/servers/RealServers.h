#pragma once

// Real FTP servers for integration tests: each RealServer is one server process on 127.0.0.1 with
// a free port, its own temporary root folder, a test user and a passive port range of its own.
// The servers come from Debian's packages, unpacked by tests/ftp/servers/install.sh.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillon::testservers {

enum class ServerKind { Vsftpd, Proftpd, PureFtpd, Pyftpdlib };

// "vsftpd", "proftpd", "pureftpd", "pyftpdlib": usable in test names.
std::string ServerName(ServerKind Kind);
// A table row of servers prints as the server's name, in failures and in ctest's names.
inline void PrintTo(ServerKind Kind, std::ostream* Out) {
    *Out << ServerName(Kind);
}
const std::vector<ServerKind>& AllServerKinds();

struct ServerOptions {
    // Offer AUTH TLS (explicit, not required) with a self-signed certificate made for the run.
    bool Tls = false;
    // proftpd and vsftpd insist by default that data connections resume the control
    // connection's TLS session; false lifts that where the server allows it.
    bool TlsSessionReuseRequired = true;
    // proftpd's DigestAlgorithms: which of XCRC, XMD5, XSHA1, ... it offers ("crc32 md5", ...).
    std::string ProftpdDigests = "all";
    // Sessions at once from one address (vsftpd, pure-ftpd: 421 to the next); 0: the server's
    // usual limit. Not applied to proftpd and pyftpdlib.
    int MaxSessions = 0;
    // Bytes per second of each transfer (vsftpd, proftpd); 0: no limit. Keeps a transfer running
    // long enough for a test to act while it runs.
    int MaxRate = 0;
    // vsftpd: seconds a session may idle before the server ends it with 421; 0: its default.
    int IdleSessionTimeout = 0;
};

// The server could not be set up or did not come up; the message carries its log.
class RealServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class RealServer {
  public:
    // Starts the server and waits until its control port accepts connections.
    static std::unique_ptr<RealServer> Start(ServerKind Kind, const ServerOptions& Options = {});
    ~RealServer();
    RealServer(const RealServer&) = delete;
    RealServer& operator=(const RealServer&) = delete;

    ServerKind Kind() const { return FKind; }
    std::string Name() const { return ServerName(FKind); }
    const std::string& Host() const { return FHost; }
    int Port() const { return FPort; }
    const std::string& User() const;
    const std::string& Password() const;
    // The local folder the test user sees as "/" after logging in.
    const std::filesystem::path& Root() const { return FRoot; }
    // PEM certificate of a TLS server (empty without TLS).
    const std::filesystem::path& Certificate() const { return FCertificate; }
    int PassivePortMin() const { return FPassiveMin; }
    int PassivePortMax() const { return FPassiveMax; }

    // What the server offers, known from its setup.
    bool OffersMachineListing() const; // MLSD/MLST
    bool OffersDigests() const;        // XCRC, XMD5, XSHA1

    // Creates a file (and its folders) under Root(), owned by the test user.
    std::filesystem::path PutFile(const std::string& RelativePath, std::string_view Content) const;
    std::filesystem::path PutFolder(const std::string& RelativePath) const;

    // Kills the server and its sessions at once, as a crash would.
    void Kill() { Stop(); }
    // Starts it again on the same port after Kill, and waits until it accepts connections.
    void Restart();

    // The server's own log and its standard output, at most MaxLines last lines.
    std::string Log(std::size_t MaxLines = 80) const;

  private:
    RealServer(ServerKind Kind, const ServerOptions& Options);
    void Prepare();
    std::vector<std::string> CommandLine() const;
    // On OnPort, or on a free one when 0.
    bool Launch(std::string& Failure, int OnPort = 0);
    void Stop();
    // Closes the watchdog's pipe (it then kills what is left of the server's group) and reaps it.
    void EndWatchdog();

    ServerKind FKind;
    ServerOptions FOptions;
    std::string FHost = "127.0.0.1";
    int FPort = 0;
    int FPassiveMin = 0;
    int FPassiveMax = 0;
    std::filesystem::path FDir; // everything of this server: configuration, logs, root
    std::filesystem::path FRoot;
    std::filesystem::path FCertificate;
    std::filesystem::path FKey;
    std::vector<std::filesystem::path> FLogFiles;
    uid_t FUid = 0;
    gid_t FGid = 0;
    pid_t FPid = -1;
    pid_t FWatchdog = -1; // ends the server when the test process ends
    int FWatchdogFd = -1; // the write end of its pipe
};

// Deterministic pseudo-random bytes for transfer tests.
std::string RandomBytes(std::size_t Size, std::uint32_t Seed);

// Reads a whole local file as bytes.
std::string ReadFileBytes(const std::filesystem::path& Path);
// Writes a local file (and its folders).
void WriteFileBytes(const std::filesystem::path& Path, std::string_view Bytes);
// Relative path -> content ("/" for a folder) of everything below Root.
std::map<std::string, std::string> TreeOf(const std::filesystem::path& Root);

} // namespace quillon::testservers
