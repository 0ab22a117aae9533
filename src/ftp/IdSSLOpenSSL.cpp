#include "ftp/IdSSLOpenSSL.h"

#include "ftp/IdFTP.h"
#include "platform/Text.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

namespace quillon {

namespace {

using Clock = std::chrono::steady_clock;

// The socket under one TLS session, with the deadline of the operation in progress: OpenSSL
// reads and writes through it, so every handshake, read and write is bounded.
struct SocketIo {
    int Handle = -1;
    bool NoLimit = true;
    Clock::time_point Deadline;
    bool TimedOut = false;
    int LastErrno = 0;
    bool NoWait = false; // take only what the socket holds now

    void Arm(int TimeoutMs) {
        NoLimit = TimeoutMs < 0;
        Deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
        TimedOut = false;
        LastErrno = 0;
    }
    int Remaining() const {
        if (NoLimit) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        return int(std::max<long long>(left, 0));
    }
    // What the wait hook raised inside an OpenSSL call; raised again once OpenSSL has returned,
    // since an exception must not cross its C frames.
    std::exception_ptr Pending;

    // False when the deadline passed first, or the wait hook gave up.
    bool Wait(short Events) {
        if (Pending) return false;
        try {
            return IdWaitForSocket(Handle, Events, Remaining());
        } catch (const EIdSocketError&) {
            return true; // let the socket call report it
        } catch (...) {
            Pending = std::current_exception();
            return false;
        }
    }
    // Lets the window breathe while data keeps arriving without a wait; false when the hook
    // raised (cancelled).
    bool HookIfDue() {
        if (Pending) return false;
        try {
            CallNetworkWaitHookIfDue();
            return true;
        } catch (...) {
            Pending = std::current_exception();
            return false;
        }
    }
    void RaisePending() {
        if (Pending) std::rethrow_exception(std::exchange(Pending, nullptr));
    }
};

// The socket is non-blocking: try it first and wait only when it has nothing, so a bulk
// transfer costs one system call per record, not a poll beside each.
int ioWrite(BIO* Bio, const char* Buffer, int Count) {
    auto* io = static_cast<SocketIo*>(BIO_get_data(Bio));
    BIO_clear_retry_flags(Bio);
    if (!io->HookIfDue()) {
        io->TimedOut = true;
        BIO_set_retry_write(Bio);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::send(io->Handle, Buffer, std::size_t(Count), MSG_NOSIGNAL);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (io->Wait(POLLOUT)) continue;
            io->TimedOut = true;
            BIO_set_retry_write(Bio);
            return -1;
        }
        io->LastErrno = errno;
        return -1;
    }
}

int ioRead(BIO* Bio, char* Buffer, int Count) {
    auto* io = static_cast<SocketIo*>(BIO_get_data(Bio));
    BIO_clear_retry_flags(Bio);
    if (!io->HookIfDue()) {
        io->TimedOut = true;
        BIO_set_retry_read(Bio);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(io->Handle, Buffer, std::size_t(Count), 0);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (io->NoWait) {
                BIO_set_retry_read(Bio);
                return -1;
            }
            if (io->Wait(POLLIN)) continue;
            io->TimedOut = true;
            BIO_set_retry_read(Bio);
            return -1;
        }
        io->LastErrno = errno;
        return -1;
    }
}

long ioCtrl(BIO*, int Command, long, void*) {
    return Command == BIO_CTRL_FLUSH ? 1 : 0;
}

int ioCreate(BIO* Bio) {
    BIO_set_init(Bio, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillon socket");
        BIO_meth_set_write(m, ioWrite);
        BIO_meth_set_read(m, ioRead);
        BIO_meth_set_ctrl(m, ioCtrl);
        BIO_meth_set_create(m, ioCreate);
        return m;
    }();
    return method;
}

// The first queued OpenSSL error as text, or what the socket said.
std::string lastError(const SocketIo& Io, const char* Fallback) {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e != 0) {
        const char* reason = ERR_reason_error_string(e);
        if (reason) return reason;
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        return text;
    }
    if (Io.LastErrno != 0) return std::strerror(Io.LastErrno);
    return Fallback;
}

std::string fingerprintOf(X509* Cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(Cert, EVP_sha256(), digest, &length)) return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i) text += ':';
        text += HexEncode(&digest[i], 1, true);
    }
    return text;
}

bool isAddressLiteral(const std::string& Host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, Host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, Host.c_str(), buffer) == 1;
}

struct SslDeleter {
    void operator()(SSL* Ssl) const { SSL_free(Ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

// One TLS session over a connection's socket, installed as the connection's filter.
class TlsFilter : public TIdSocketFilter {
  public:
    TlsFilter(std::unique_ptr<SocketIo> Io, SslPtr Ssl, int CloseTimeoutMs, bool DrainAfterWrite)
        : FIo(std::move(Io)), FSsl(std::move(Ssl)), FCloseTimeoutMs(CloseTimeoutMs),
          FDrainAfterWrite(DrainAfterWrite) {}

    // Sends close_notify. After an upload it also half-closes and reads until the server closes:
    // closing a socket with unread bytes (TLS 1.3 session tickets) sends a reset, and a server
    // that sees the reset before it has read everything loses the end of the upload.
    ~TlsFilter() override {
        if (FClear) return;
        const TIdWaitHookSuppressor noHook;
        ERR_clear_error();
        const bool drain = FDrainAfterWrite && FWrote;
        if (drain) {
            // Session tickets that came in during the upload; a shutdown first would skip them.
            FIo->Arm(0);
            char byte[1];
            std::size_t got = 0;
            for (int i = 0; i < 16; ++i) {
                const int r = SSL_peek_ex(FSsl.get(), byte, 1, &got);
                if (r == 1 || SSL_get_error(FSsl.get(), r) != SSL_ERROR_WANT_READ || FIo->TimedOut)
                    break;
            }
            ERR_clear_error();
        }
        FIo->Arm(drain ? FCloseTimeoutMs : std::min(FCloseTimeoutMs, 1000));
        if (SSL_shutdown(FSsl.get()) < 0 || !drain) {
            ERR_clear_error();
            return;
        }
        ::shutdown(FIo->Handle, SHUT_WR);
        char buffer[16384];
        for (;;) {
            std::size_t got = 0;
            if (SSL_read_ex(FSsl.get(), buffer, sizeof buffer, &got) == 1) continue;
            if (SSL_get_error(FSsl.get(), 0) == SSL_ERROR_WANT_READ && !FIo->TimedOut) continue;
            break;
        }
        ERR_clear_error();
    }

    std::optional<std::size_t> Recv(int, char* Buffer, std::size_t Count, int TimeoutMs) override {
        FIo->Arm(TimeoutMs);
        for (;;) {
            ERR_clear_error();
            std::size_t got = 0;
            const int r = SSL_read_ex(FSsl.get(), Buffer, Count, &got);
            if (r == 1) return got + ReadBuffered(Buffer + got, Count - got);
            switch (SSL_get_error(FSsl.get(), r)) {
            case SSL_ERROR_ZERO_RETURN:
                return 0;
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                FIo->RaisePending();
                if (FIo->TimedOut) return std::nullopt;
                continue; // a record without application data, such as a session ticket
            case SSL_ERROR_SYSCALL:
                if (FIo->LastErrno == 0 && ERR_peek_error() == 0) return 0;
                [[fallthrough]];
            default: {
                const int code = FIo->LastErrno ? FIo->LastErrno : EPROTO;
                throw EIdSocketError(code, "TLS read failed: " + lastError(*FIo, "unknown error"));
            }
            }
        }
    }

    void Send(int, const char* Buffer, std::size_t Count, int TimeoutMs) override {
        FIo->Arm(TimeoutMs);
        FWrote = true;
        while (Count > 0) {
            ERR_clear_error();
            std::size_t sent = 0;
            const int r = SSL_write_ex(FSsl.get(), Buffer, Count, &sent);
            if (r == 1) {
                Buffer += sent;
                Count -= sent;
                continue;
            }
            const int error = SSL_get_error(FSsl.get(), r);
            if ((error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)) {
                FIo->RaisePending();
                if (FIo->TimedOut) throw EIdSocketError(ETIMEDOUT, "Write timed out.");
                continue;
            }
            const int code = FIo->LastErrno ? FIo->LastErrno : EPROTO;
            throw EIdSocketError(code, "TLS write failed: " + lastError(*FIo, "unknown error"));
        }
    }

    // Ends TLS with the peer's consent (CCC): both close_notify alerts are exchanged, then the
    // socket carries clear text. OpenSSL reads records exactly, so nothing after the alert is
    // consumed.
    void EndForClearText(int TimeoutMs) {
        FIo->Arm(TimeoutMs);
        for (;;) {
            ERR_clear_error();
            const int r = SSL_shutdown(FSsl.get());
            if (r == 1) break;
            if (r == 0) {
                // Sent ours; wait for the peer's, skipping whatever still arrives.
                char buffer[4096];
                std::size_t got = 0;
                const int rr = SSL_read_ex(FSsl.get(), buffer, sizeof buffer, &got);
                if (rr == 1) continue;
                const int error = SSL_get_error(FSsl.get(), rr);
                if (error == SSL_ERROR_ZERO_RETURN) break;
                if (error == SSL_ERROR_WANT_READ && !FIo->TimedOut) continue;
            } else {
                const int error = SSL_get_error(FSsl.get(), r);
                if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
                    !FIo->TimedOut)
                    continue;
            }
            FClear = true;
            throw EIdException("The server did not end TLS on the control connection: " +
                               lastError(*FIo, FIo->TimedOut ? "timed out" : "connection closed"));
        }
        FClear = true;
    }

    SSL* Ssl() const { return FSsl.get(); }

  private:
    // Further records already read ahead, without waiting for the socket: one caller's buffer
    // takes many records, so a download writes its file in large pieces. An error stays for
    // the next call to report.
    std::size_t ReadBuffered(char* Buffer, std::size_t Count) {
        std::size_t total = 0;
        FIo->NoWait = true;
        while (total < Count && SSL_has_pending(FSsl.get())) {
            std::size_t got = 0;
            if (SSL_read_ex(FSsl.get(), Buffer + total, Count - total, &got) != 1) break;
            total += got;
        }
        FIo->NoWait = false;
        ERR_clear_error();
        return total;
    }

    std::unique_ptr<SocketIo> FIo;
    SslPtr FSsl;
    int FCloseTimeoutMs;
    bool FDrainAfterWrite;
    bool FWrote = false;
    bool FClear = false;
};

int waitOf(const TIdTCPConnection& Connection) {
    return Connection.ReadTimeout > 0 ? Connection.ReadTimeout : -1;
}

} // namespace

std::string NormalizeFingerprint(std::string_view Text) {
    std::string hex;
    for (char c : Text) {
        if (c == ':' || c == ' ' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += char(std::toupper(static_cast<unsigned char>(c)));
    }
    if (hex.size() != 64) return {};
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i) text += ':';
        text += hex.substr(i, 2);
    }
    return text;
}

namespace {

std::string nameText(X509_NAME* Name) {
    if (!Name) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, Name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, std::size_t(size));
    BIO_free(bio);
    return text;
}

std::string timeText(const ASN1_TIME* Time) {
    std::tm tm{};
    if (!Time || ASN1_TIME_to_tm(Time, &tm) != 1) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// The host names and addresses a certificate is for: its subject alternative names, else its
// common name.
std::string certificateNames(X509* Cert) {
    std::vector<std::string> names;
    auto* alternatives =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(Cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            names.emplace_back(
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                std::size_t(ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            const int length = ASN1_STRING_length(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = "";
            if ((length == 4 || length == 16) &&
                inet_ntop(length == 4 ? AF_INET : AF_INET6,
                          ASN1_STRING_get0_data(name->d.iPAddress), text, sizeof text))
                names.emplace_back(text);
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (names.empty()) {
        X509_NAME* subject = X509_get_subject_name(Cert);
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (const X509_NAME_ENTRY* entry = at < 0 ? nullptr : X509_NAME_get_entry(subject, at)) {
            const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
            names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                               std::size_t(ASN1_STRING_length(data)));
        }
    }
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + EscapeControls(name);
    return text.empty() ? "no host" : text;
}

// What verification met: (error, depth) in the order found.
using VerifyErrors = std::vector<std::pair<int, int>>;

int collectVerifyError(int Ok, X509_STORE_CTX* Ctx) {
    if (!Ok) {
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(Ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (auto* errors = ssl ? static_cast<VerifyErrors*>(SSL_get_app_data(ssl)) : nullptr)
            errors->emplace_back(X509_STORE_CTX_get_error(Ctx),
                                 X509_STORE_CTX_get_error_depth(Ctx));
    }
    // On through the whole chain, so that every problem is named and not only the first: an
    // expired certificate that also signed itself is refused for both. The handshake goes on
    // either way (SSL_VERIFY_NONE); the handler decides after it.
    return 1;
}

// Each problem of the errors, named, in the order of TIdCertificateProblem.
void nameProblems(TIdCertificateInfo& Info, X509* Cert, const VerifyErrors& Errors,
                  const std::string& Host) {
    std::vector<std::pair<TIdCertificateProblem, std::string>> named;
    if (!Info.TrustedFingerprint.empty())
        named.emplace_back(
            cpChanged, "changed since it was trusted (trusted: " + Info.TrustedFingerprint + ")");
    for (const auto& [error, depth] : Errors) {
        switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            named.emplace_back(cpExpired, depth == 0 ? "expired on " + Info.NotAfter
                                                     : "a certificate of its chain has expired");
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            named.emplace_back(cpNotYetValid, depth == 0
                                                  ? "not valid before " + Info.NotBefore
                                                  : "a certificate of its chain is not yet valid");
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            named.emplace_back(cpWrongHost, "issued for " + certificateNames(Cert) + ", not for " +
                                                EscapeControls(Host));
            break;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            named.emplace_back(cpSelfSigned, "self-signed");
            break;
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            named.emplace_back(cpSelfSigned, "signed by a self-signed root that is not trusted");
            break;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            named.emplace_back(cpUntrustedIssuer, "issued by an authority that is not trusted");
            break;
        default:
            named.emplace_back(cpOther, X509_verify_cert_error_string(error));
        }
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> told;
    for (const auto& [problem, text] : named) {
        // The same error can come for several certificates of the chain.
        if (std::find(told.begin(), told.end(), text) != told.end()) continue;
        told.push_back(text);
        if (!Info.Has(problem)) Info.Problems.push_back(problem);
        Info.Problem += (Info.Problem.empty() ? "" : "; ") + text;
    }
}

TIdCertificateInfo describe(X509* Cert, const std::string& Fingerprint,
                            const std::string& TrustedFingerprint, const VerifyErrors& Errors,
                            const std::string& Host, const std::string& Fallback) {
    TIdCertificateInfo info;
    info.Fingerprint = Fingerprint.empty() ? "none" : Fingerprint;
    info.TrustedFingerprint = TrustedFingerprint;
    if (Cert) {
        info.Subject = nameText(X509_get_subject_name(Cert));
        info.Issuer = nameText(X509_get_issuer_name(Cert));
        info.NotBefore = timeText(X509_get0_notBefore(Cert));
        info.NotAfter = timeText(X509_get0_notAfter(Cert));
        nameProblems(info, Cert, Errors, Host);
    }
    if (info.Problem.empty()) {
        info.Problem = Fallback;
        info.Problems.push_back(cpOther);
    }
    return info;
}

} // namespace

bool TIdCertificateInfo::Has(TIdCertificateProblem P) const {
    return std::find(Problems.begin(), Problems.end(), P) != Problems.end();
}

struct TIdSSLIOHandlerOpenSSL::Impl {
    SSL_CTX* Ctx = nullptr;
    std::vector<TIdAcceptedFingerprint> Accepted;
    SSL* ControlSsl = nullptr; // while the control connection runs TLS
    // What data connections resume: the newest session the server handed out, the control
    // connection's, or a data connection's own when the server would not resume.
    SSL_SESSION* Session = nullptr;
    std::string ControlHost;
    std::string Fingerprint;
    TIdCertificateInfo Rejected;
    bool DataReused = false;

    ~Impl() {
        ForgetSession();
        SSL_CTX_free(Ctx);
    }

    void ForgetSession() {
        if (Session) SSL_SESSION_free(Session);
        Session = nullptr;
    }

    // Each session a full handshake of this server's connections made; under TLS 1.2 a resumed
    // one brings none.
    static int OnNewSession(SSL* Ssl, SSL_SESSION* NewSession) {
        auto* self = static_cast<Impl*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(Ssl)));
        if (!self) return 0;
        self->ForgetSession();
        self->Session = NewSession;
        return 1;
    }

    bool IsAccepted(const std::string& Host, const std::string& Fingerprint,
                    bool OutsideValidity) const {
        return std::any_of(Accepted.begin(), Accepted.end(), [&](const auto& a) {
            return a.Host == Host && a.Fingerprint == Fingerprint &&
                   (a.EvenOutsideValidity || !OutsideValidity);
        });
    }
    // Another certificate's fingerprint accepted for Host, or empty.
    std::string TrustedInstead(const std::string& Host, const std::string& Fingerprint) const {
        for (const auto& a : Accepted)
            if (a.Host == Host && a.Fingerprint != Fingerprint) return a.Fingerprint;
        return {};
    }

    // Handshake as client over Connection's socket; the verified session is returned.
    std::unique_ptr<TlsFilter> Handshake(TIdTCPConnection& Connection, const std::string& Host,
                                         bool ForData) {
        if (!Connection.Opened()) throw EIdNotConnected();
        ERR_clear_error();
        auto io = std::make_unique<SocketIo>();
        io->Handle = Connection.Handle();
        SslPtr ssl(SSL_new(Ctx));
        BIO* bio = ssl ? BIO_new(socketMethod()) : nullptr;
        if (!bio) throw EIdTLSClientTLSHandShakeFailed("Can not create a TLS session.");
        BIO_set_data(bio, io.get());
        SSL_set_bio(ssl.get(), bio, bio);
        if (isAddressLiteral(Host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), Host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl.get(), Host.c_str());
            SSL_set1_host(ssl.get(), Host.c_str());
        }
        if (ForData) {
            // Whole socket buffers at a time instead of each record's header, then its body. Never
            // on the control connection: after CCC the clear text that follows must stay unread.
            SSL_set_read_ahead(ssl.get(), 1);
            SSL_set_default_read_buffer_len(ssl.get(), 256 * 1024);
            SSL_SESSION* session = Session;
            if (session) {
                SSL_SESSION_up_ref(session);
            } else if (ControlSsl) {
                session = SSL_get1_session(ControlSsl);
            }
            if (session) {
                SSL_set_session(ssl.get(), session);
                SSL_SESSION_free(session);
            }
        } else {
            ControlSsl = ssl.get();
            ForgetSession();
        }
        const std::string where =
            (ForData ? "data connection to " : "") + Host + ":" +
            std::to_string(Connection.Port ? Connection.Port : Connection.PeerPort());
        VerifyErrors errors;
        SSL_set_app_data(ssl.get(), &errors);
        SSL_set_verify(ssl.get(), SSL_VERIFY_NONE, &collectVerifyError);
        io->Arm(waitOf(Connection));
        const int r = SSL_connect(ssl.get());
        // The errors live no longer than this call.
        SSL_set_app_data(ssl.get(), nullptr);
        if (r != 1) {
            if (!ForData) ControlSsl = nullptr;
            io->RaisePending();
            if (io->TimedOut) {
                throw EIdTLSClientTLSHandShakeFailed("TLS handshake with " + where + " timed out.");
            }
            std::string reason = lastError(*io, "the server closed the connection");
            throw EIdTLSClientTLSHandShakeFailed("TLS handshake with " + where +
                                                 " failed: " + reason + ".");
        }
        X509* cert = SSL_get0_peer_certificate(ssl.get());
        const std::string fingerprint = cert ? fingerprintOf(cert) : std::string();
        const long verify = SSL_get_verify_result(ssl.get());
        const bool trusted = cert && verify == X509_V_OK && errors.empty();
        const bool outsideValidity = std::any_of(errors.begin(), errors.end(), [](const auto& e) {
            return e.first == X509_V_ERR_CERT_HAS_EXPIRED ||
                   e.first == X509_V_ERR_CERT_NOT_YET_VALID;
        });
        // A data connection must show the certificate the user already trusted for the session.
        const bool accepted = !fingerprint.empty() &&
                              (IsAccepted(Host, fingerprint, outsideValidity) ||
                               (ForData && !Fingerprint.empty() && fingerprint == Fingerprint));
        if (!trusted && !accepted) {
            if (!ForData) ControlSsl = nullptr;
            SSL_shutdown(ssl.get());
            const bool acceptedButOutside =
                outsideValidity && !fingerprint.empty() && IsAccepted(Host, fingerprint, false);
            TIdCertificateInfo info = describe(
                cert, fingerprint, acceptedButOutside ? "" : TrustedInstead(Host, fingerprint),
                errors, Host,
                cert ? X509_verify_cert_error_string(verify) : "the server sent no certificate");
            info.AcceptedButOutsideValidity = acceptedButOutside;
            std::string reason = info.Problem;
            if (acceptedButOutside)
                reason += " (its fingerprint is accepted, but not for a certificate outside its "
                          "validity period)";
            if (!ForData) Rejected = std::move(info);
            throw EIdTLSCertificateRejected(
                "The certificate of " + where + " was refused: " + reason +
                ". SHA-256 fingerprint: " + (fingerprint.empty() ? "none" : fingerprint));
        }
        if (ForData) {
            DataReused = SSL_session_reused(ssl.get()) == 1;
        } else {
            Fingerprint = fingerprint;
        }
        return std::make_unique<TlsFilter>(std::move(io), std::move(ssl), waitOf(Connection),
                                           ForData);
    }
};

TIdSSLIOHandlerOpenSSL::TIdSSLIOHandlerOpenSSL() : F(std::make_unique<Impl>()) {
    F->Ctx = SSL_CTX_new(TLS_client_method());
    if (!F->Ctx) throw EIdException("Can not initialise TLS.");
    SSL_CTX_set_min_proto_version(F->Ctx, TLS1_2_VERSION);
    // TLS 1.2 at most: data connections must resume the control connection's session, and under
    // TLS 1.3 that takes a fresh single-use ticket per connection, which servers with stateful
    // tickets (proftpd) hand out only on connections they write to, so uploads use them up and
    // the next data connection is refused. A TLS 1.2 session resumes any number of times.
    SSL_CTX_set_max_proto_version(F->Ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(F->Ctx);
    // Many FTP servers end data connections without close_notify; the transfer's end is
    // confirmed by the control connection's reply anyway.
    SSL_CTX_set_options(F->Ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_session_cache_mode(F->Ctx,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(F->Ctx, &Impl::OnNewSession);
    SSL_CTX_set_app_data(F->Ctx, F.get());
}

TIdSSLIOHandlerOpenSSL::~TIdSSLIOHandlerOpenSSL() = default;

void TIdSSLIOHandlerOpenSSL::AcceptFingerprint(const std::string& Host, const std::string& Sha256,
                                               bool EvenOutsideValidity) {
    const std::string normal = NormalizeFingerprint(Sha256);
    if (normal.empty()) {
        throw EIdException("Not a SHA-256 fingerprint: \"" + Sha256 + "\"");
    }
    F->Accepted.push_back({Host, normal, EvenOutsideValidity});
}

const std::vector<TIdAcceptedFingerprint>& TIdSSLIOHandlerOpenSSL::AcceptedFingerprints() const {
    return F->Accepted;
}

void TIdSSLIOHandlerOpenSSL::AddTrustedCertificates(const std::string& PemFile) {
    if (SSL_CTX_load_verify_locations(F->Ctx, PemFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        throw EIdException("Can not load certificates from " + PemFile);
    }
}

void TIdSSLIOHandlerOpenSSL::StartTLS(TIdTCPConnection& Control) {
    F->ControlHost = Control.Host;
    F->Rejected = {};
    Control.SetFilter(F->Handshake(Control, Control.Host, false));
}

void TIdSSLIOHandlerOpenSSL::EndTLS(TIdTCPConnection& Control) {
    auto* filter = dynamic_cast<TlsFilter*>(Control.Filter());
    if (!filter) return;
    F->ControlSsl = nullptr;
    try {
        filter->EndForClearText(waitOf(Control));
    } catch (...) {
        Control.SetFilter(nullptr);
        throw;
    }
    Control.SetFilter(nullptr);
}

void TIdSSLIOHandlerOpenSSL::StartDataTLS(TIdTCPConnection& Data, TIdTCPConnection& Control) {
    const std::string host = F->ControlHost.empty() ? Control.Host : F->ControlHost;
    Data.SetFilter(F->Handshake(Data, host, true));
}

const TIdCertificateInfo& TIdSSLIOHandlerOpenSSL::RejectedCertificate() const {
    return F->Rejected;
}

const std::string& TIdSSLIOHandlerOpenSSL::PeerFingerprint() const {
    return F->Fingerprint;
}

bool TIdSSLIOHandlerOpenSSL::LastDataSessionReused() const {
    return F->DataReused;
}

void ConfigureTls(TIdFTP& Ftp, TIdUseTLS Mode,
                  const std::vector<std::string>& AcceptedFingerprints) {
    if (Mode == utNoTLSSupport) {
        Ftp.Settings.SetUseTLS(utNoTLSSupport);
        Ftp.SetTLSHandler(nullptr);
        return;
    }
    auto handler = std::make_unique<TIdSSLIOHandlerOpenSSL>();
    for (const auto& fingerprint : AcceptedFingerprints) {
        handler->AcceptFingerprint(Ftp.Settings.Host, fingerprint);
    }
    Ftp.SetTLSHandler(std::move(handler));
    Ftp.Settings.SetUseTLS(Mode);
    Ftp.Settings.SetDataPortProtection(ftpdpsPrivate);
}

} // namespace quillon
