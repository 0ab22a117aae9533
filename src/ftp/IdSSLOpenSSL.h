#pragma once

#include "ftp/IdFTPCommon.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

class TIdFTP;

// What is wrong with a certificate, as far as a user decides on it.
enum TIdCertificateProblem {
    cpChanged,         // another certificate was trusted for the host
    cpExpired,         // it, or a certificate of its chain, is past its validity period
    cpNotYetValid,     // ... or before it
    cpWrongHost,       // it names other hosts
    cpSelfSigned,      // it signed itself, or its chain ends in a root nobody trusts
    cpUntrustedIssuer, // no authority of the trust store vouches for it
    cpOther            // anything else OpenSSL refuses (a bad signature, ...)
};

// A certificate the handler refused, as a user needs it to decide whether to trust it.
struct TIdCertificateInfo {
    std::string Subject;
    std::string Issuer;
    std::string NotBefore; // "2026-12-15 14:02:29 UTC"
    std::string NotAfter;
    std::string Fingerprint; // SHA-256, "AB:CD:..."
    // Why it was refused, each problem named: "changed since it was trusted (trusted: AB:...);
    // expired on 2026-01-01 00:00:00 UTC; self-signed".
    std::string Problem;
    std::vector<TIdCertificateProblem> Problems;
    std::string TrustedFingerprint; // cpChanged: the one trusted for the host
    // Its fingerprint was accepted, but not for a certificate outside its validity period.
    bool AcceptedButOutsideValidity = false;
    bool Empty() const { return Fingerprint.empty(); }
    bool Has(TIdCertificateProblem P) const;
    bool OutsideValidity() const { return Has(cpExpired) || Has(cpNotYetValid); }
};

// A fingerprint accepted for a host; EvenOutsideValidity: also when the certificate has expired
// or is not yet valid, which a fingerprint alone never covers.
struct TIdAcceptedFingerprint {
    std::string Host;
    std::string Fingerprint; // "AB:CD:..."
    bool EvenOutsideValidity = false;
    bool operator==(const TIdAcceptedFingerprint&) const = default;
};

// TLS on OpenSSL for the control connection and the data connections of one FTP session.
// Certificates are verified against the system trust store with the host name checked; one that
// fails is refused (EIdTLSCertificateRejected) unless its SHA-256 fingerprint was accepted for
// that host, and, for one outside its validity period, accepted even so. Data connections resume
// the control connection's session, which servers that insist on session reuse require.
class TIdSSLIOHandlerOpenSSL : public TIdFTPTLSHandler {
  public:
    TIdSSLIOHandlerOpenSSL();
    ~TIdSSLIOHandlerOpenSSL() override;
    TIdSSLIOHandlerOpenSSL(const TIdSSLIOHandlerOpenSSL&) = delete;
    TIdSSLIOHandlerOpenSSL& operator=(const TIdSSLIOHandlerOpenSSL&) = delete;

    // Trusts a certificate whose verification fails when the connection goes to Host and its
    // SHA-256 fingerprint is Sha256 (hex; colons, blanks and letter case do not matter); one
    // that has expired or is not yet valid only when EvenOutsideValidity.
    void AcceptFingerprint(const std::string& Host, const std::string& Sha256,
                           bool EvenOutsideValidity = false);
    // What AcceptFingerprint accepted, in order.
    const std::vector<TIdAcceptedFingerprint>& AcceptedFingerprints() const;
    // Extra trust anchors (PEM file) besides the system store.
    void AddTrustedCertificates(const std::string& PemFile);

    void StartTLS(TIdTCPConnection& Control) override;
    void EndTLS(TIdTCPConnection& Control) override;
    void StartDataTLS(TIdTCPConnection& Data, TIdTCPConnection& Control) override;

    // The control connection's peer certificate ("AB:CD:..."), empty before a handshake.
    const std::string& PeerFingerprint() const;
    // The control connection's last refused certificate; empty when none was refused since the
    // last StartTLS.
    const TIdCertificateInfo& RejectedCertificate() const;
    // Whether the last data connection resumed the control connection's session.
    bool LastDataSessionReused() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> F;
};

// Upper-case hex in colon-separated pairs; empty when Text is not 32 bytes of hex.
std::string NormalizeFingerprint(std::string_view Text);

// Gives Ftp a TLS handler for Mode (utNoTLSSupport removes it), accepting the given SHA-256
// fingerprints for Ftp.Settings.Host (within their validity period), and protects data
// connections (PROT P). Call after setting the host.
void ConfigureTls(TIdFTP& Ftp, TIdUseTLS Mode,
                  const std::vector<std::string>& AcceptedFingerprints);

} // namespace quillon
