#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace quillon {

// Asked when a site set to use TLS if available meets a server that offers none, before the
// password is sent: Continue logs in without encryption, Cancel does not log in.
class TPlainFtpDialog : public QDialog {
    Q_OBJECT
  public:
    enum TAnswer { paCancel, paContinue, paAlwaysForThisSite };

    explicit TPlainFtpDialog(const QString& HostAndPort, QWidget* Parent = nullptr);
    // The user's answer once the dialog has closed.
    TAnswer Answer() const;

    QPushButton* ContinueButton() const { return FContinue; }
    QPushButton* CancelButton() const { return FCancel; }
    QCheckBox* AlwaysBox() const { return FAlways; }

  private:
    QPushButton* FContinue = nullptr;
    QPushButton* FCancel = nullptr;
    QCheckBox* FAlways = nullptr;
};

} // namespace quillon
