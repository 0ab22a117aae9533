/*
 * Works out from the stored fingerprint and the certificate's problem flags which warning to open
 * with, then lays out the certificate's fields as rows above Trust and Cancel. Everything is built
 * once in the constructor; the text of each row is also kept in two parallel lists, which Field
 * searches later. The dialog stores nothing itself: the choice leaves it only as the accepted or
 * rejected result.
 */
#include "app/TrustDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillon {

// An empty OldFingerprint means there is no earlier certificate to compare with; then neither the
// changed wording nor the "Previously trusted" row appears.
TTrustDialog::TTrustDialog(const TIdCertificateInfo& Certificate, const QString& HostAndPort,
                           const QString& OldFingerprint, QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("TrustDialog"));
    setWindowTitle(QStringLiteral("Certificate not trusted"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    top->addWidget(icon, 0, Qt::AlignTop);
    // A certificate trusted before that is now out of date has not changed.
    const bool changed =
        !OldFingerprint.isEmpty() &&
        NormalizeFingerprint(OldFingerprint.toStdString()) != Certificate.Fingerprint;
    // The first match wins, so the order is the ranking: a certificate that is both changed and
    // expired gets the changed text, and its end date still shows in the "Valid until" row.
    QString text;
    if (changed)
        text = QStringLiteral("The certificate of %1 has changed since you trusted it. This "
                              "happens when the server gets a new certificate, and also when "
                              "someone intercepts the connection.");
    else if (Certificate.Has(cpExpired))
        text = QStringLiteral("The certificate of %1 has expired. A server's certificate is "
                              "renewed before it expires; trust this one only if you know why "
                              "it was not.");
    else if (Certificate.Has(cpNotYetValid))
        text = QStringLiteral("The certificate of %1 is not valid yet. Either it was made with "
                              "a date in the future or this computer's clock is wrong.");
    else
        text = QStringLiteral("The certificate of %1 could not be verified. Trust it only if "
                              "you know it is the server's own, for instance by comparing its "
                              "fingerprint with the one the server's administrator gives.");
    // QLabel guesses whether its text is rich text, so the host is escaped to keep characters such
    // as "<" from being read as markup.
    auto* intro = new QLabel(text.arg(HostAndPort.toHtmlEscaped()), this);
    intro->setWordWrap(true);
    top->addWidget(intro, 1);
    layout->addLayout(top);

    auto* form = new QFormLayout;
    // Appends to FLabels and FValues together, so that equal indexes belong to one row; Field
    // depends on this. The label is stored without the colon that the form shows.
    const auto add = [&](const QString& label, const std::string& value) {
        FLabels << label;
        FValues << QString::fromStdString(value);
        auto* text = new QLabel(QString::fromStdString(value), this);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        if (label.contains(QStringLiteral("ingerprint"))) {
            QFont mono(QStringLiteral("monospace"));
            // The hint lets Qt pick another fixed-width font where no family has the name
            // "monospace".
            mono.setStyleHint(QFont::Monospace);
            text->setFont(mono);
        }
        form->addRow(label + QLatin1Char(':'), text);
    };
    add(QStringLiteral("Server"), HostAndPort.toStdString());
    add(QStringLiteral("Subject"), Certificate.Subject);
    add(QStringLiteral("Issuer"), Certificate.Issuer);
    add(QStringLiteral("Valid from"), Certificate.NotBefore);
    add(QStringLiteral("Valid until"), Certificate.NotAfter);
    add(QStringLiteral("Fingerprint"), Certificate.Fingerprint);
    if (changed) add(QStringLiteral("Previously trusted"), OldFingerprint.toStdString());
    add(QStringLiteral("Problem"), Certificate.Problem);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    FTrust = buttons->addButton(QStringLiteral("Trust"), QDialogButtonBox::AcceptRole);
    FTrust->setObjectName(QStringLiteral("btnTrust"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Set explicitly because a button box without a default button makes its first accept-role
    // button the default when shown, which here would be Trust.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

// Label must match exactly, without the colon. A row that was not added gives an empty string,
// just like a row whose value is empty.
QString TTrustDialog::Field(const QString& Label) const {
    const int i = FLabels.indexOf(Label);
    return i < 0 ? QString() : FValues[i];
}

} // namespace quillon
