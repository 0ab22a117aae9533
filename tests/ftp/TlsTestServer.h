/*
 * Builds a key and certificate in memory and serves them from a background thread to a client in
 * the same process. The server's constructor loads the certificate, binds a port and starts the
 * thread; Run then accepts connections one after another and hands each to Serve. Serve reads
 * commands through ReadLine, first from the bare socket and then from the TLS session, with
 * FBuffer holding the bytes not yet used. The test's thread sees just the port, fixed before the
 * thread starts, and an atomic login count. Destruction stops and joins the thread before it
 * releases what the thread uses.
 */
#pragma once

// An FTP server on 127.0.0.1 that speaks explicit TLS with a certificate made by the test: one
// that has expired, is not valid yet, or names another host. It answers every connection the
// same way (greeting, AUTH TLS, then a login and whatever follows with plain successes) until it
// is destroyed; enough for a client to log in and print the folder.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillon::test {

// A self-signed certificate for SubjectAltName (e.g. "IP:127.0.0.1", "DNS:other.example"),
// valid from now + NotBeforeDays to now + NotAfterDays.
class TestCertificate {
  public:
    // Fills in all fields first and signs last, since the signature covers them. A throw on the
    // way frees the key and certificate, because both members already own them.
    TestCertificate(const std::string& SubjectAltName, long NotBeforeDays, long NotAfterDays) {
        FKey.reset(EVP_EC_gen("P-256"));
        FCert.reset(X509_new());
        if (!FKey || !FCert) throw std::runtime_error("test certificate: no key");
        X509* cert = FCert.get();
        // The stored number is one less than the version: 2 means X.509 v3, which is needed for
        // extensions such as the subject alternative name.
        X509_set_version(cert, 2);
        // Shared by all certificates of the process, so two made for the same name still differ in
        // issuer and serial: the first gets 1, the next 2.
        static std::atomic<long> serial{1};
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        // The offset is in seconds from now, with 86400 to a day: -30 days becomes -2592000.
        X509_gmtime_adj(X509_getm_notBefore(cert), NotBeforeDays * 86400);
        X509_gmtime_adj(X509_getm_notAfter(cert), NotAfterDays * 86400);
        X509_NAME* name = X509_get_subject_name(cert);
        // "DNS:other.example" gives "other.example". Without a colon find returns npos, npos + 1
        // wraps to 0, and the whole text is taken.
        const std::string cn = SubjectAltName.substr(SubjectAltName.find(':') + 1);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        // Subject and issuer being the same name, together with signing by its own key, makes the
        // certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, FKey.get());
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, SubjectAltName.c_str());
        // OpenSSL returns null when it cannot parse the text, for example when the "IP:" or "DNS:"
        // prefix is missing.
        if (!san) throw std::runtime_error("test certificate: bad name " + SubjectAltName);
        X509_add_ext(cert, san, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(san);
        if (!X509_sign(cert, FKey.get(), EVP_sha256()))
            throw std::runtime_error("test certificate: cannot sign");
    }

    // Both getters lend the pointer; the certificate object keeps ownership.
    X509* Cert() const { return FCert.get(); }
    EVP_PKEY* Key() const { return FKey.get(); }
    // "AB:CD:...", as the client names it.
    std::string Fingerprint() const {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        X509_digest(FCert.get(), EVP_sha256(), digest, &length);
        static const char hex[] = "0123456789ABCDEF";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            if (i) text += ':';
            // High half first, then low: byte 0xAB becomes "AB". The 32 bytes of SHA-256 give 64
            // digits and 31 colons, 95 characters.
            text += hex[digest[i] >> 4];
            text += hex[digest[i] & 15];
        }
        return text;
    }

  private:
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> FKey;
    std::unique_ptr<X509, CertFree> FCert;
};

class TlsFtpTestServer {
  public:
    explicit TlsFtpTestServer(const TestCertificate& Certificate) {
        FCtx = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, so Certificate need not
        // outlive the server.
        if (!FCtx || SSL_CTX_use_certificate(FCtx, Certificate.Cert()) != 1 ||
            SSL_CTX_use_PrivateKey(FCtx, Certificate.Key()) != 1)
            throw std::runtime_error("TLS test server: cannot use the certificate");
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        // The port in addr is still 0 here, so the system picks a free one, and getsockname then
        // writes it back into addr. Tests running side by side thus do not collide.
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            ::listen(FListen, 8) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            throw std::runtime_error("TLS test server: cannot listen");
        FPort = ntohs(addr.sin_port);
        // Started last, as Run uses the socket and context at once.
        FThread = std::thread([this] { Run(); });
    }
    ~TlsFtpTestServer() {
        // Run sees the flag within about 50 ms when idle; a session in progress is finished first.
        // The socket and context are released after the join because the thread works with them
        // until then.
        FStop = true;
        FThread.join();
        ::close(FListen);
        SSL_CTX_free(FCtx);
    }
    // The thread holds this, and a copy would release the same socket and context twice.
    TlsFtpTestServer(const TlsFtpTestServer&) = delete;
    TlsFtpTestServer& operator=(const TlsFtpTestServer&) = delete;

    int Port() const { return FPort; }
    // Logins that reached PASS over TLS.
    int Logins() const { return FLogins; }

  private:
    void Run() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            // The short timeout lets the loop look at FStop again; a bare accept would block until
            // some client came, and the destructor with it.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Nothing waits for long: a client that stops talking ends the session.
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            Serve(fd);
            ::close(fd);
        }
    }

    void Serve(int Fd) {
        const auto sendPlain = [&](const std::string& Text) {
            ::send(Fd, Text.data(), Text.size(), MSG_NOSIGNAL);
        };
        // Drops bytes left by the previous session, such as commands sent after QUIT.
        FBuffer.clear();
        sendPlain("220 TLS test server\r\n");
        std::string line;
        if (!ReadLine([&](char* b, int n) { return int(::recv(Fd, b, std::size_t(n), 0)); },
                      line) ||
            line != "AUTH TLS")
            return;
        sendPlain("234 Go ahead\r\n");
        SSL* ssl = SSL_new(FCtx);
        SSL_set_fd(ssl, Fd);
        // Any result but 1 is a failed handshake, as when the client refuses the certificate; the
        // session then ends without a login.
        if (SSL_accept(ssl) == 1) {
            const auto reply = [&](const std::string& Text) {
                SSL_write(ssl, Text.data(), int(Text.size()));
            };
            const auto read = [&](char* b, int n) { return SSL_read(ssl, b, n); };
            while (ReadLine(read, line)) {
                // "USER user" gives "USER"; a line with no space, such as "PWD", is taken whole.
                const std::string verb = line.substr(0, line.find(' '));
                if (verb == "USER") {
                    reply("331 Password please\r\n");
                } else if (verb == "PASS") {
                    ++FLogins;
                    reply("230 Logged in\r\n");
                } else if (verb == "PWD") {
                    reply("257 \"/\" is the current folder\r\n");
                } else if (verb == "QUIT") {
                    reply("221 Bye\r\n");
                    break;
                } else if (verb == "FEAT") {
                    reply("211-Features:\r\n AUTH TLS\r\n PBSZ\r\n PROT\r\n211 End\r\n");
                } else if (verb == "SYST") {
                    reply("215 UNIX Type: L8\r\n");
                } else if (verb == "PBSZ" || verb == "PROT" || verb == "TYPE") {
                    reply("200 OK\r\n");
                } else {
                    reply("502 Not here\r\n");
                }
            }
            SSL_shutdown(ssl);
        }
        // Frees the session but not the socket: SSL_set_fd leaves Fd to its owner, and Run closes
        // it.
        SSL_free(ssl);
    }

    // One line without CR LF; false at the end of the connection.
    template <class Read> bool ReadLine(Read&& ReadSome, std::string& Line) {
        // Looks in the buffer before reading, because one read may bring several lines: after
        // "USER a\r\nPASS b\r\n" the second call returns "PASS b" without touching the connection.
        // A line cut off by a close, an error or the receive timeout is dropped.
        for (;;) {
            const auto end = FBuffer.find("\r\n");
            if (end != std::string::npos) {
                Line = FBuffer.substr(0, end);
                FBuffer.erase(0, end + 2);
                return true;
            }
            char chunk[512];
            const int n = ReadSome(chunk, int(sizeof chunk));
            if (n <= 0) {
                FBuffer.clear();
                return false;
            }
            FBuffer.append(chunk, std::size_t(n));
        }
    }

    SSL_CTX* FCtx = nullptr;
    int FListen = -1;
    int FPort = 0;
    std::string FBuffer;
    std::atomic<bool> FStop{false};
    std::atomic<int> FLogins{0};
    std::thread FThread;
};

} // namespace quillon::test
