/*
 * Builds a warning that names the server, with a check box and two buttons, and turns the way it
 * was closed into one of three answers. The buttons only set the dialog's result; Answer combines
 * that result with the state of the box.
 */
#include "app/PlainFtpDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillon {

TPlainFtpDialog::TPlainFtpDialog(const QString& HostAndPort, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("PlainFtpDialog"));
    setWindowTitle(QStringLiteral("No encryption"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    top->addWidget(icon, 0, Qt::AlignTop);
    // The label shows rich text, so the host is escaped; a "<" in it would otherwise be taken as
    // markup.
    auto* text = new QLabel(
        QStringLiteral("<p><b>%1</b></p><p>This server does not offer encryption; the password "
                       "and files would cross the network in clear.</p>")
            .arg(HostAndPort.toHtmlEscaped()),
        this);
    text->setObjectName(QStringLiteral("Message"));
    text->setWordWrap(true);
    top->addWidget(text, 1);
    layout->addLayout(top);

    FAlways = new QCheckBox(QStringLiteral("Always allow plain FTP for this site"), this);
    FAlways->setObjectName(QStringLiteral("AlwaysBox"));
    layout->addWidget(FAlways);

    auto* buttons = new QDialogButtonBox(this);
    FContinue = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    FContinue->setObjectName(QStringLiteral("ContinueButton"));
    FCancel = buttons->addButton(QDialogButtonBox::Cancel);
    FCancel->setObjectName(QStringLiteral("CancelButton"));
    // Sending a password in clear is the choice that needs a deliberate press.
    FCancel->setDefault(true);
    // Return presses the default button and Space the focused one; with both on Cancel, neither
    // key continues by accident.
    FCancel->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

// The result is tested before the box, so ticking it and then pressing Cancel or Escape still
// gives paCancel. The box matters only after Continue.
TPlainFtpDialog::TAnswer TPlainFtpDialog::Answer() const {
    if (result() != QDialog::Accepted) return paCancel;
    return FAlways->isChecked() ? paAlwaysForThisSite : paContinue;
}

} // namespace quillon
