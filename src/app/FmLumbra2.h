#pragma once

#include "app/PlainFtpDialog.h"
#include "config/ApplicationConfiguration.h"
#include "config/FTPSiteInfo.h"
#include "ftp/IdSSLOpenSSL.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QStatusBar;

namespace quillon {

class TRegistryIniFile;
class TconExplorerFrame;
class TQvVisualFTP;
class TQueuePane;
struct TQueueTotals;
class TfrmConfigureSite;
class TfrmConfigureApplication;

// The main window: the local browser on the left, the remote browser on the right, the site
// drop-down list and command buttons on top, the log pane and the progress gauge below.
// The controls are the window's children; the pointers below do not own them.
class TLumbraForm2 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TLumbraForm2(QWidget* parent = nullptr);
    ~TLumbraForm2() override;

    // Controls.
    QToolButton* btnSiteOptions = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbFTPAddress = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    TconExplorerFrame* conExplorerFrame1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* Panel4 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QWidget* Panel3 = nullptr;
    QToolBar* tlbrButtons = nullptr;
    TQvVisualFTP* QvVisualFTP1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    TQueuePane* QueuePane = nullptr;
    QSplitter* BottomSplitter = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    // Actions and menus.
    QAction* actConnectDisconnect = nullptr;
    QAction* actConfigureSite = nullptr;
    QAction* actConfigureApplication = nullptr;
    QAction* SiteManager1 = nullptr;
    QAction* Connect1 = nullptr;
    QAction* Settings1 = nullptr;
    QAction* Quit1 = nullptr;
    QAction* Contents1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* mnuLocal = nullptr;
    QMenu* mnuRemote = nullptr;
    QMenu* mnuTransfer = nullptr;

    TFTPSiteList& SiteList() { return *FSiteList; }
    TApplicationConfig& Config() { return *FConfig; }
    TRegistryIniFile& SettingsFile() { return *FSettingsFile; }
    bool Connected() const { return FConnected; }
    // What went wrong reading the store at start (the file is kept as it is), or empty.
    const QString& StoreProblem() const { return FStoreProblem; }

    // Reads the settings and sites and fills the site drop-down list.
    void LoadSettings();
    // Writes them back and re-selects the drop-down item that matches its text.
    void SaveSettings();
    // After the site manager changed the list: save, reload, select that site.
    void ReloadSites(int selectedSite);

    // The upload list: the selected local paths, each followed by CR LF, special places left
    // out. The download target: the folder box's folder, or empty when it is a special place.
    QString LocalUploadList() const;
    QString DownloadTarget() const;

    // Shows an error box; replaced in tests.
    std::function<void(const QString&)> ShowError;
    // Show the site and settings dialogs (exec by default); tests fill and answer them.
    std::function<int(TfrmConfigureSite&)> ShowSiteDialog;
    std::function<int(TfrmConfigureApplication&)> ShowSettingsDialog;
    // Asks whether to trust a certificate that did not verify; replaced in tests. OldFingerprint
    // is the one trusted before for this host and port (empty: none).
    std::function<bool(const TIdCertificateInfo& Certificate, const QString& HostAndPort,
                       const QString& OldFingerprint)>
        TrustCertificate;
    // Asks whether to stop a running transfer queue when the window closes; replaced in tests.
    std::function<bool()> ConfirmStopQueue;
    // Asks whether to log in without encryption to a server that offers none, for a site set to
    // use TLS if available; replaced in tests.
    std::function<TPlainFtpDialog::TAnswer(const QString& HostAndPort)> ConfirmPlainFtp;

  public slots:
    void SpeedButton1Click();
    void Timer1Timer();
    void About1Click();
    void SpeedButton2Click();
    void cbFTPAddressChange();
    void FormResize();
    void Splitter1Moved();
    void actConnectDisconnectExecute();
    void actConfigureSiteExecute();
    void actConfigureApplicationExecute();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void wireRemoteBrowser();
    void setConnectedState(bool connected);
    // Copies the site into the component's client; false (with the reason shown) when it cannot.
    bool prepareConnection(const TFTPSiteInfo& site);
    void rememberLastSite(const std::string& name);
    // The component's queue settings and store for the site Name.
    // The settings' actions for targets that exist, to the queue and the batches.
    void applyExistsActions();
    void configureQueue(const std::string& name);
    // Sites whose stored queue is left from a site since deleted: reported, removed.
    void dropOrphanQueues();
    // The gauge and the status line over the whole queue while it runs.
    void showQueueProgress(const TQueueTotals& totals);
    // For a site that uses TLS if available: asks before the password goes out in clear.
    void watchForPlainFtp(int siteIndex);
    void QvVisualFTP1LoggerLog(int level, const std::string& message);
    void QvVisualFTP1FileProgress(std::int64_t position, std::int64_t maximum);
    void resetGauge();
    void restoreGeometry();
    void saveGeometry();
    void FormCreate();
    void buildControls();
    void buildMenus();
    void syncFolderBoxWidth();
    void log(const QString& line);

    std::unique_ptr<TRegistryIniFile> FSettingsFile;
    std::unique_ptr<TApplicationConfig> FConfig;
    std::unique_ptr<TFTPSiteList> FSiteList;
    bool FConnected = false;
    int FSelectedSite = -1;
    bool FReminderDue = false;
    QString FStoreProblem;
    bool FUserDisconnect = false;   // the disconnect in progress was asked for
    bool FPlainFtpRefused = false;  // the user chose not to log in without encryption
    std::string FConnectedSiteName; // the site of the last connection
    bool FGeometryRestored = false;
};

} // namespace quillon
