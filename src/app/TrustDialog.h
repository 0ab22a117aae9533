#pragma once

#include "ftp/IdSSLOpenSSL.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace quillon {

// Asks whether to trust a server certificate that did not verify: who it names, who signed it,
// when it is valid, its SHA-256 fingerprint and why it failed; for a host that trusted another
// certificate before, the fingerprint trusted then. Its first sentence names the worst problem:
// changed, expired, not yet valid, or not verified. Accepted by "Trust", rejected by "Cancel".
class TTrustDialog : public QDialog {
    Q_OBJECT
  public:
    TTrustDialog(const TIdCertificateInfo& Certificate, const QString& HostAndPort,
                 const QString& OldFingerprint, QWidget* Parent = nullptr);
    // The value shown for a field ("Subject", "Fingerprint", "Previously trusted", ...).
    QString Field(const QString& Label) const;
    QPushButton* TrustButton() const { return FTrust; }

  private:
    QStringList FLabels, FValues;
    QPushButton* FTrust = nullptr;
};

} // namespace quillon
