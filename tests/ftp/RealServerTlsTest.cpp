// FTPS and MODE Z against real servers on 127.0.0.1: each server gets a self-signed certificate
// made for the run, which the client accepts by its fingerprint or refuses.

#include "RealServers.h"

#include "ftp/IdFTP.h"
#include "ftp/IdSSLOpenSSL.h"
#include "ftp/IdZLibCompressor.h"
#include "platform/Stream.h"
#include "platform/TcpClient.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

std::string FingerprintOfPem(const fs::path& Pem) {
    std::FILE* File = std::fopen(Pem.c_str(), "r");
    if (!File) return {};
    X509* Cert = PEM_read_X509(File, nullptr, nullptr, nullptr);
    std::fclose(File);
    if (!Cert) return {};
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    X509_digest(Cert, EVP_sha256(), Digest, &Length);
    X509_free(Cert);
    std::string Hex;
    char Pair[3];
    for (unsigned int I = 0; I < Length; ++I) {
        std::snprintf(Pair, sizeof Pair, "%02x", Digest[I]);
        Hex += Pair;
    }
    return Hex;
}

// Bytes that a text-mode or truncating transfer would change: every byte value, CR LF pairs,
// runs of zeros, and enough of them to need several TLS records and TCP segments.
std::string BinaryPayload(std::size_t Size) {
    std::mt19937 Random(20261215);
    std::string Bytes(Size, '\0');
    for (std::size_t I = 0; I < Size; ++I) {
        const std::size_t Block = I / 4096;
        Bytes[I] = Block % 3 == 0 ? char(Random()) : Block % 3 == 1 ? char(I % 256) : '\0';
    }
    Bytes.replace(100, 4, "\r\n\r\n");
    return Bytes;
}

std::string ReadLocal(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

std::string Name(const testing::TestParamInfo<ServerKind>& Info) {
    return ServerName(Info.param);
}

class ServerUnderTest {
  protected:
    void Start(ServerKind Kind, bool Tls) {
        ServerOptions Options;
        Options.Tls = Tls;
        try {
            Server = RealServer::Start(Kind, Options);
        } catch (const RealServerError& E) {
            FAIL() << E.what();
        }
    }

    std::unique_ptr<TIdFTP> NewClient() {
        auto Client = std::make_unique<TIdFTP>();
        Client->Settings.Host = Server->Host();
        Client->Settings.Port = Server->Port();
        Client->Settings.Username = Server->User();
        Client->Settings.Password = Server->Password();
        Client->Settings.ReadTimeout = 5000;
        Client->Settings.SetPassive(true);
        Client->OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            Transcript += (Direction == ldSent ? "> " : "< ") + Line + "\n";
        };
        return Client;
    }

    void ReportOnFailure() const {
        if (testing::Test::HasFailure() && Server)
            std::cout << "Client transcript:\n" << Transcript << Server->Log() << std::endl;
    }

    std::unique_ptr<RealServer> Server;
    std::string Transcript;
};

class RealServerTls : public testing::TestWithParam<ServerKind>, public ServerUnderTest {
  protected:
    void SetUp() override { Start(GetParam(), true); }
    void TearDown() override { ReportOnFailure(); }
};

TEST_P(RealServerTls, LogsInListsAndRoundTripsBinaryDataOverProtectedPassiveConnections) {
    if (!Server) return;
    const std::string Fingerprint = FingerprintOfPem(Server->Certificate());
    ASSERT_FALSE(Fingerprint.empty());
    Server->PutFile("listed.txt", "visible\n");
    auto Client = NewClient();
    ConfigureTls(*Client, utUseRequireTLS, {Fingerprint});
    auto* Handler = dynamic_cast<TIdSSLIOHandlerOpenSSL*>(Client->TLSHandler());
    ASSERT_NE(Handler, nullptr);
    Client->Connect();
    EXPECT_TRUE(Client->ControlTlsActive());
    EXPECT_EQ(Handler->PeerFingerprint(), NormalizeFingerprint(Fingerprint));

    TStrings Lines;
    Client->ListFolder(&Lines);
    std::string Listing;
    for (const auto& Line : Lines)
        Listing += Line + "\n";
    EXPECT_NE(Listing.find("listed.txt"), std::string::npos) << Listing;
    EXPECT_NE(Transcript.find("> PROT P"), std::string::npos);

    const std::string Payload = BinaryPayload(3 * 1024 * 1024 + 17);
    for (int Round = 0; Round < 3; ++Round) {
        const std::string Remote = "blob" + std::to_string(Round) + ".bin";
        TMemoryStream Up;
        Up.Write(Payload.data(), Payload.size());
        Client->Store(Up, Remote);
        ASSERT_EQ(ReadLocal(Server->Root() / Remote), Payload) << "upload " << Round;
        if (GetParam() == ServerKind::Vsftpd || GetParam() == ServerKind::Proftpd) {
            EXPECT_TRUE(Handler->LastDataSessionReused());
        }

        TMemoryStream Down;
        Client->Retrieve(Remote, Down);
        ASSERT_EQ(Down.Size(), std::int64_t(Payload.size())) << "download " << Round;
        Down.SetPosition(0);
        std::string Got(Payload.size(), '\0');
        Down.Read(Got.data(), Got.size());
        EXPECT_TRUE(Got == Payload) << "download " << Round;
    }
    Client->Disconnect();
}

TEST_P(RealServerTls, RefusesAnUnacceptedSelfSignedCertificateNamingItsFingerprint) {
    if (!Server) return;
    const std::string Fingerprint = NormalizeFingerprint(FingerprintOfPem(Server->Certificate()));
    auto Client = NewClient();
    // Another certificate's fingerprint accepted for this host, and this one for another host.
    ConfigureTls(*Client, utUseExplicitTLS,
                 {"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:"
                  "AA:BB:CC:DD:EE:FF"});
    dynamic_cast<TIdSSLIOHandlerOpenSSL*>(Client->TLSHandler())
        ->AcceptFingerprint("localhost", Fingerprint);
    try {
        Client->Connect();
        ADD_FAILURE() << "connected with an unaccepted certificate";
    } catch (const EIdTLSCertificateRejected& E) {
        const std::string Message = E.what();
        // Each problem named: the certificate of another fingerprint was trusted for the host.
        EXPECT_NE(Message.find("was refused: changed since it was trusted (trusted: 00:11:22:"),
                  std::string::npos)
            << Message;
        EXPECT_NE(Message.find("; self-signed."), std::string::npos) << Message;
        EXPECT_NE(Message.find(Fingerprint), std::string::npos) << Message;
    }
    EXPECT_FALSE(Client->Connected());
    EXPECT_EQ(Transcript.find("> USER"), std::string::npos) << "credentials sent";
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTls, testing::ValuesIn(AllServerKinds()), Name);

class RealServerTlsTrust : public testing::Test, public ServerUnderTest {
  protected:
    void SetUp() override { Start(ServerKind::PureFtpd, true); }
    void TearDown() override { ReportOnFailure(); }
};

// The certificate names 127.0.0.1 only. Trusted as an anchor it verifies for that address
// without any fingerprint; reached as "localhost" it is refused, the host name check failing.
TEST_F(RealServerTlsTrust, ATrustedCertificateIsCheckedAgainstTheHostName) {
    if (!Server) return;
    struct Case {
        std::string Host;
        const char* Refusal; // null: connects
    };
    for (const Case& C :
         {Case{"127.0.0.1", nullptr},
          Case{"localhost", "was refused: issued for 127.0.0.1, not for localhost."}}) {
        SCOPED_TRACE(C.Host);
        auto Client = NewClient();
        Client->Settings.Host = C.Host;
        ConfigureTls(*Client, utUseRequireTLS, {});
        dynamic_cast<TIdSSLIOHandlerOpenSSL*>(Client->TLSHandler())
            ->AddTrustedCertificates(Server->Certificate().string());
        try {
            Client->Connect();
            EXPECT_EQ(C.Refusal, nullptr) << "connected";
            TStrings Lines;
            Client->ListFolder(&Lines);
            Client->Disconnect();
        } catch (const EIdTLSCertificateRejected& E) {
            ASSERT_NE(C.Refusal, nullptr) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Refusal), std::string::npos) << E.what();
        }
    }
}

// A download on loopback arrives faster than it is waited for, yet the window's wait hook keeps
// being called; a cancel made from it ends the transfer at once (no wait on a server still
// sending) with the session usable. In clear and over TLS.
class RealServerFastCancel : public testing::TestWithParam<ServerKind>, public ServerUnderTest {
  protected:
    void TearDown() override { ReportOnFailure(); }
};

// Takes a download as a slow disk would: at each of the first MiB marks it holds the engine for
// longer than a wait slice. The engine promises a hook call at least once a slice while data
// flows, so after each hold it must call the hook before reading on, however fast the machine
// moves the rest: the count of calls no longer depends on the machine's speed.
class TSlowAtMarksStream : public TMemoryStream {
  public:
    static constexpr std::int64_t MiB = 1024 * 1024;
    explicit TSlowAtMarksStream(int Marks) : FMarks(Marks) {}
    void Write(const void* Buffer, std::size_t Count) override {
        TMemoryStream::Write(Buffer, Count);
        if (FHeld < FMarks && Size() >= (FHeld + 1) * MiB) {
            ++FHeld;
            std::this_thread::sleep_for(std::chrono::milliseconds(IdWaitSliceMs + 20));
        }
    }

  private:
    int FMarks;
    int FHeld = 0;
};

TEST_P(RealServerFastCancel, TheWaitHookRunsAndCancelsDuringAFastDownload) {
    for (const bool Tls : {false, true}) {
        SCOPED_TRACE(Tls ? "TLS" : "clear");
        Start(GetParam(), Tls);
        if (!Server) return;
        // Far more than the socket buffers of both ends hold while the stream holds the engine.
        constexpr std::int64_t Size = 64 * 1024 * 1024;
        constexpr int CancelAtCall = 3;
        Server->PutFile("large.bin", BinaryPayload(Size));
        Server->PutFile("small.bin", "small");
        auto Client = NewClient();
        Client->Settings.ReadTimeout = 10000;
        if (Tls) ConfigureTls(*Client, utUseRequireTLS, {FingerprintOfPem(Server->Certificate())});
        Client->Connect();
        int calls = 0;
        std::int64_t bytesAtCancel = -1;
        TSlowAtMarksStream Down(CancelAtCall);
        {
            TIdWaitHookScope Hook([&] {
                if (bytesAtCancel >= 0 || !Client->TransferInProgress() ||
                    Down.Size() < TSlowAtMarksStream::MiB)
                    return;
                if (++calls == CancelAtCall) {
                    bytesAtCancel = Down.Size();
                    Client->CancelTransfer();
                }
            });
            const auto Started = std::chrono::steady_clock::now();
            EXPECT_THROW(Client->Retrieve("large.bin", Down), EIdOperationCancelled);
            EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(8));
        }
        EXPECT_EQ(calls, CancelAtCall);
        // The third hold comes at 3 MiB; what the buffers held then is far below the whole.
        EXPECT_LT(bytesAtCancel, Size / 2);
        EXPECT_LT(Down.Size(), Size / 2) << "the rest was not read after the cancel";
        if (Tls && GetParam() == ServerKind::Proftpd) {
            // proftpd ends a session whose protected data connection was cut.
            EXPECT_FALSE(Client->Connected());
            Client->Disconnect();
            Client->Connect();
        }
        EXPECT_EQ(Client->SendCommand("NOOP", 200), 200);
        TMemoryStream Small;
        Client->Retrieve("small.bin", Small);
        EXPECT_EQ(Small.Size(), 5);
        Client->Disconnect();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerFastCancel, testing::ValuesIn(AllServerKinds()), Name);

// proftpd offers CCC: after it the control connection is clear text again while the data
// connections stay protected.
TEST(RealServerCcc, ProftpdCarriesOnInClearTextAfterCcc) {
    struct Harness : ServerUnderTest {
        void Run() {
            Start(ServerKind::Proftpd, true);
            if (!Server) return;
            Server->PutFile("one.txt", "1");
            auto Client = NewClient();
            ConfigureTls(*Client, utUseRequireTLS, {FingerprintOfPem(Server->Certificate())});
            Client->Settings.SetUseCCC(true);
            Client->Connect();
            TStrings Lines;
            Client->ListFolder(&Lines, {}, false);
            EXPECT_TRUE(Client->ClearControlIssued());
            EXPECT_EQ(Lines, TStrings{"one.txt"});
            EXPECT_EQ(Client->QueryPwd(), "/");
            const std::string Payload = BinaryPayload(300000);
            TMemoryStream Up;
            Up.Write(Payload.data(), Payload.size());
            Client->Store(Up, "two.bin");
            EXPECT_TRUE(ReadLocal(Server->Root() / "two.bin") == Payload);
            Client->Disconnect();
            EXPECT_NE(Transcript.find("> CCC"), std::string::npos);
            ReportOnFailure();
        }
    } H;
    H.Run();
}

class RealServerModeZ : public testing::Test, public ServerUnderTest {
  protected:
    void TearDown() override { ReportOnFailure(); }
};

// proftpd's mod_deflate: downloads and listings. (Its MODE Z uploads are broken server-side.)
TEST_F(RealServerModeZ, ProftpdDownloadsAndListsCompressedWithAndWithoutTls) {
    for (const bool Tls : {false, true}) {
        SCOPED_TRACE(Tls ? "TLS" : "clear");
        Start(ServerKind::Proftpd, Tls);
        if (!Server) return;
        const std::string Payload = BinaryPayload(2 * 1024 * 1024 + 5);
        Server->PutFile("packed.bin", Payload);
        auto Client = NewClient();
        if (Tls) ConfigureTls(*Client, utUseRequireTLS, {FingerprintOfPem(Server->Certificate())});
        AttachCompressor(*Client);
        Client->Connect();
        Client->SetTransferMode(dmDeflate);
        EXPECT_TRUE(Client->CompressionActive());

        TStrings Lines;
        Client->ListFolder(&Lines, {}, false);
        ASSERT_EQ(Lines.size(), 1u);
        EXPECT_EQ(Lines[0], "packed.bin");

        TMemoryStream Down;
        Client->Retrieve("packed.bin", Down);
        ASSERT_EQ(Down.Size(), std::int64_t(Payload.size()));
        Down.SetPosition(0);
        std::string Got(Payload.size(), '\0');
        Down.Read(Got.data(), Got.size());
        EXPECT_TRUE(Got == Payload);
        EXPECT_NE(Transcript.find("> MODE Z"), std::string::npos);
        Client->Disconnect();
        ReportOnFailure();
        Server.reset();
        Transcript.clear();
    }
}

} // namespace
