#pragma once

#include "config/FTPSiteInfo.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quillon {

// What a modal dialog closes with; the values are the ones callers and stored habits know.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The caption of an encryption choice, as the site dialog lists it.
QString EncryptionCaption(TSiteEncryption Encryption);

// The site dialog of the site manager: "Add" closes with mrOk, "Replace" with mrYes, "Delete"
// with mrNo, "Cancel" or closing the window with mrCancel.
class TfrmConfigureSite : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmConfigureSite(QWidget* Parent = nullptr);

    // Replace and Delete act on a chosen site only; Enter then replaces instead of adding.
    void SetSiteSelected(bool Selected);

    void FillFrom(const TFTPSiteInfo& Site);
    void CopyTo(TFTPSiteInfo& Site) const;

    void reject() override;

    QLabel* Label1 = nullptr;
    QLineEdit* edDisplayName = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edAddress = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edUserName = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edPassword = nullptr;
    QCheckBox* cbMaskPassword = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* edRootFolder = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cbEncryption = nullptr;
    QCheckBox* PassiveCheckBox = nullptr;
    // "Automatic", then every offset from UTC-12:00 to UTC+14:00 in quarter hours (item data:
    // minutes; automatic: none).
    QLabel* Label7 = nullptr;
    QComboBox* cbServerTimeZone = nullptr;
    QComboBox* cbNameCharset = nullptr; // "Auto (UTF-8)", then the sets by name
    QCheckBox* cbKeepAlive = nullptr;
    QCheckBox* cbShowHiddenFiles = nullptr;
    QSpinBox* seDownloadLimit = nullptr; // KiB/s, 0: none
    QSpinBox* seUploadLimit = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    void cbMaskPasswordClick();
};

// Shows the site dialog for the site at ItemIndex of SiteList (-1: none chosen) and applies the
// answer. Returns true when the list changed and must be saved and reloaded. SelectedSite
// receives the index to select after the reload, or -1; an answer other than the four buttons
// leaves it alone. Show, when set, runs the dialog instead of exec() and returns its result.
bool EditSite(int ItemIndex, TFTPSiteList& SiteList, int& SelectedSite, QWidget* Parent,
              const std::function<int(TfrmConfigureSite&)>& Show = {});

} // namespace quillon
