#include "app/FmLumbra2.h"

#include "app/ConfigureApplicationForm.h"
#include "app/ConfigureSiteForm.h"
#include "app/HelpWindow.h"
#include "app/PlainFtpDialog.h"
#include "app/TrustDialog.h"
#include "app/UpdateReminder.h"
#include "app/mess.h"
#include "app/reabout.h"
#include "config/SiteStore.h"
#include "explorer/ExplorerFrame.h"
#include "ftp/IdFTP.h"
#include "platform/RegistryIniFile.h"
#include "platform/UserPaths.h"
#include "session/FtpSiteSettings.h"
#include "session/SiteSession.h"
#include "visualftp/FtpGuiParts.h"
#include "visualftp/FtpListView.h"
#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/Text.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace quillon {

namespace {

QString toQ(const std::string& s) {
    return ToQString(s);
}

} // namespace

TLumbraForm2::TLumbraForm2(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("LumbraForm2"));
    setWindowTitle(QStringLiteral("Quillon"));
    ShowError = [this](const QString& message) {
        // Messages carry server replies and names.
        QMessageBox::critical(this, windowTitle(), TLogPanel::SafeText(message.toStdString()),
                              QMessageBox::Ok);
    };
    ConfirmStopQueue = [this] {
        return QMessageBox::question(
                   this, windowTitle(),
                   QStringLiteral("Files are being transferred. Stop the transfer "
                                  "queue and quit? The transfers go on from "
                                  "where they stopped at the next start.")) == QMessageBox::Yes;
    };
    ConfirmPlainFtp = [this](const QString& where) {
        TPlainFtpDialog dialog(where, this);
        dialog.exec();
        return dialog.Answer();
    };
    TrustCertificate = [this](const TIdCertificateInfo& certificate, const QString& where,
                              const QString& old) {
        TTrustDialog dialog(certificate, where, old, this);
        return dialog.exec() == QDialog::Accepted;
    };
    buildControls();
    buildMenus();
    resize(746, 530 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormCreate();
}

TLumbraForm2::~TLumbraForm2() {
    // The component would otherwise go with the other children, after this destructor, when the
    // window is no TLumbraForm2 any more; its teardown (the connection's QUIT, the queue saved)
    // calls back into the window. It goes first, while the window is whole, and its last lines
    // no longer reach the log pane of a window that is closing.
    if (QvVisualFTP1) {
        QvVisualFTP1->FtpLogger()->OnLog = nullptr;
        QueuePane->SetQueue(nullptr);
        delete std::exchange(QvVisualFTP1, nullptr);
    }
}

void TLumbraForm2::FormCreate() {
    syncFolderBoxWidth();
    FSettingsFile = std::make_unique<TRegistryIniFile>(kSettingsKey);
    if (!FSettingsFile->LoadError().empty())
        FStoreProblem = QStringLiteral("%1\n\nThe file is kept as it is; changes to the settings "
                                       "and sites cannot be saved until it is mended or removed.")
                            .arg(toQ(FSettingsFile->LoadError()));
    FConfig = std::make_unique<TApplicationConfig>();
    FSiteList = std::make_unique<TFTPSiteList>();
    try {
        LoadSettings();
    } catch (const Exception& e) {
        // The store refuses writes from now on, as for a file that cannot be parsed.
        const std::string& why = FSettingsFile->Unusable();
        FStoreProblem = QStringLiteral("%1\n\nThe file is kept as it is; changes to the settings "
                                       "and sites cannot be saved until it is mended or removed.")
                            .arg(toQ(why.empty() ? std::string(e.what()) : why));
    }
    if (const std::string sealed = SealedPasswordsProblem(*FSiteList); !sealed.empty())
        FStoreProblem +=
            (FStoreProblem.isEmpty() ? QString() : QStringLiteral("\n\n")) + toQ(sealed);
    // Read before the reminder below may write (and copy) the file.
    const std::string incomplete = FSettingsFile->Incomplete();
    if (cbFTPAddress->currentText().isEmpty()) {
        SpeedButton3->setEnabled(false);
        Connect1->setEnabled(false);
    } else {
        cbFTPAddressChange();
    }
    try {
        FReminderDue = DecideReminder(*FSettingsFile, QDate::currentDate());
    } catch (const std::exception& e) {
        log(QStringLiteral("The reminder date was not saved: %1").arg(toQ(e.what())));
    }
    // A file that cannot be used at all says so first.
    if (!incomplete.empty() && FStoreProblem.isEmpty()) {
        const bool copied = !FSettingsFile->Backup().empty();
        FStoreProblem =
            QStringLiteral("%1.\n\n%2")
                .arg(toQ(incomplete),
                     copied ? QStringLiteral("The file as it was is kept in %1.")
                                  .arg(toQ(FSettingsFile->Backup().string()))
                            : QStringLiteral("Before the file is next saved, it is kept as it is "
                                             "now in %1.")
                                  .arg(toQ(FSettingsFile->NextBackupName().string())));
    }
    wireRemoteBrowser();
    restoreGeometry();
    // The queue of the site used last, as the last run left it: paused.
    dropOrphanQueues();
    configureQueue(FConfig->LastSite);
}

namespace {

std::filesystem::path queueFolder() {
    return UserDataDir() / "Orvantis" / "Quillon" / "queues";
}

// A file name for any site name.
std::filesystem::path queueFile(const std::string& site) {
    // The UTF-8 bytes are written in hex, so "a/b" becomes "612f62.queue". No character of a name
    // can then upset the path, names differing only in case get different files even where the
    // file system ignores case, and dropOrphanQueues can turn the file name back into the site
    // name.
    return queueFolder() / (QString::fromStdString(site).toUtf8().toHex().toStdString() + ".queue");
}

} // namespace

void TLumbraForm2::applyExistsActions() {
    QvVisualFTP1->SetExistsActions(
        ExistingActionFromOrdinal(FConfig->DownloadExistsAction, TExistingAction::Ask),
        ExistingActionFromOrdinal(FConfig->UploadExistsAction, TExistingAction::Ask));
}

void TLumbraForm2::configureQueue(const std::string& name) {
    TQvVisualFTP* c = QvVisualFTP1;
    c->UseQueue = FConfig->UseQueue;
    c->QueueConnections = FConfig->SimultaneousTransfers;
    applyExistsActions();
    if (c->QueueSiteName == name && c->Queue()) return;
    // Another site: its items wait in its own store, and the new site's come from its own. Only
    // items that could not be kept go along, rather than be lost.
    const bool kept = c->Queue() && !c->QueueStorePath.empty() && c->SaveQueue();
    c->QueueSiteName = name;
    std::error_code error;
    std::filesystem::create_directories(queueFolder(), error);
    c->QueueStorePath = name.empty() ? std::string() : queueFile(name).string();
    c->OpenQueue(!kept);
    if (c->Queue() && !c->Queue()->Busy() && !c->QueueStorePath.empty()) {
        // A queue made for this site starts with what was kept of it, in the pane at once (what
        // the bridge brings of the restored items later only confirms them).
        if (c->Queue()->Snapshot().empty() && c->RestoreQueue() > 0 && QueuePane)
            QueuePane->SetQueue(c->Queue());
    }
}

// Must run after the site list is loaded, because a queue file whose site is not in the list is
// removed. The site's name is decoded from the file name: "612f62.queue" belongs to "a/b". If the
// folder does not exist, the iterator reports an error and the loop body never runs.
void TLumbraForm2::dropOrphanQueues() {
    std::error_code error;
    for (std::filesystem::directory_iterator it(queueFolder(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() != ".queue") continue;
        const QByteArray name =
            QByteArray::fromHex(QByteArray::fromStdString(it->path().stem().string()));
        if (FSiteList->FindByName(name.toStdString()) >= 0) continue;
        log(QStringLiteral("The transfer queue of \"%1\" was dropped: the site no longer exists.")
                .arg(QString::fromUtf8(name)));
        std::filesystem::remove(it->path(), error);
    }
}

void TLumbraForm2::showQueueProgress(const TQueueTotals& totals) {
    if (!QvVisualFTP1->Queue() || QvVisualFTP1->InNetworkCall()) return;
    if (totals.Running == 0 && totals.Queued == 0) return;
    StatusBar1->showMessage(DescribeQueue(totals));
    QvVisualFTP1FileProgress(totals.BytesDone, totals.Bytes);
}

void TLumbraForm2::Timer1Timer() {
    // Stopped before the notice opens: exec() runs an event loop, in which a timer still running
    // could fire again and open a second notice.
    Timer1->stop();
    {
        // The inner block destroys the notice before the home page or the help is opened.
        TMess notice(this);
        notice.exec();
    }
    OpenHomePageOrHelp(HomePage(*FSettingsFile), this, [this](const QString& line) { log(line); });
    QApplication::processEvents();
    activateWindow();
}

void TLumbraForm2::About1Click() {
    TAboutBox about(HomePage(*FSettingsFile), this);
    about.Log = [this](const QString& line) { log(line); };
    about.exec();
}

void TLumbraForm2::wireRemoteBrowser() {
    TQvVisualFTP* c = QvVisualFTP1;
    c->Ftp()->Settings.AutoLogin = true;
    c->Ftp()->Settings.ProxySettings.ProxyType = fpcmNone;
    c->Ftp()->Settings.ProxySettings.Port = 0;
    c->FtpClientPrivileges = AllFtpPrivileges;
    c->FtpLogger()->LogLevel = logDebug;
    c->FtpLogger()->OnLog = [this](const void*, TLogLevel level, const std::string& message) {
        QvVisualFTP1LoggerLog(level, message);
    };
    c->FtpOptionsBehaviour.AutoVerifyFile = false;
    c->FtpOptionsBehaviour.ShowErrorDialog = false;
    c->FtpOptionsBehaviour.ShowPasswordDialog = false;
    c->FtpOptionsView.AutoWidth = false;
    c->FtpOptionsView.ShowLogWindow = false;
    c->FtpOptionsView.ShowRemoteDirectory = true;
    c->FtpOptionsView.VisibleColumns = AllVisibleColumns;
    c->OnConnect = [this](TQvVisualFTP&) {
        if (FReminderDue) {
            Timer1->stop();
            Timer1->start();
            FReminderDue = false;
        }
    };
    c->OnDownloadComplete = [this](TQvVisualFTP&) {
        resetGauge();
        conExplorerFrame1->tlbtnRefreshClick();
    };
    c->OnUploadComplete = [this](TQvVisualFTP&) { resetGauge(); };
    c->OnQueueReplaced = [this](TTransferQueue* queue) { QueuePane->SetQueue(queue); };
    if (c->Queue()) QueuePane->SetQueue(c->Queue());
    connect(c->QueueBridge(), &TQueueBridge::QueueFinished, this, [this] {
        resetGauge();
        // What the store holds follows the queue: items done since the last save must not come
        // back at the next start after a crash.
        QvVisualFTP1->SaveQueue();
        conExplorerFrame1->tlbtnRefreshClick();
        if (QvVisualFTP1->Connected() && !QvVisualFTP1->InNetworkCall())
            QvVisualFTP1->RefreshList();
        // After the refresh, whose listing summary would otherwise take the line.
        if (QvVisualFTP1->Queue()) {
            const TQueueTotals& totals = QueuePane->Totals();
            if (totals.Running == 0 && totals.Queued == 0)
                StatusBar1->showMessage(DescribeQueueEnd(totals));
        }
    });
    // The pane keeps the totals as the queue's changes arrive and tells them with each delivery.
    connect(QueuePane, &TQueuePane::TotalsChanged, this,
            [this](const TQueueTotals& totals) { showQueueProgress(totals); });
    c->OnFileProgress = [this](IProgressIndicator&, std::int64_t position, std::int64_t maximum) {
        QvVisualFTP1FileProgress(position, maximum);
    };
    // The window follows the connection: a server that drops it leaves the window not connected.
    // Shown or hidden for this site from now on.
    c->OnShowHiddenFilesChanged = [this](TQvVisualFTP& Sender) {
        const int index = FSiteList->FindByName(FConnectedSiteName);
        if (index < 0) return;
        FSiteList->Items(index).ShowHiddenFiles = Sender.ShowHiddenFiles();
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            log(QStringLiteral("The choice was not saved: %1").arg(toQ(e.what())));
        }
    };
    c->OnDisconnect = [this](TQvVisualFTP& Sender) {
        if (!FUserDisconnect && FConnected) {
            // The failure that lost the connection, when an operation met it.
            const TFtpFailure& failure = Sender.FtpConnection()->LastFailure();
            StatusBar1->showMessage(failure.Kind != TFtpFailure::fkDropped
                                        ? QStringLiteral("The connection was closed.")
                                        : QStringLiteral("The connection was closed: %1")
                                              .arg(TLogPanel::SafeText(failure.Text)));
        }
        FUserDisconnect = false;
        setConnectedState(false);
    };
    // Remote lines dropped on the local list download the remote selection into its folder.
    connect(conExplorerFrame1, &TconExplorerFrame::RemoteItemsDropped, this,
            [this](const QString& folder) {
                if (FConnected && !TconExplorerFrame::IsSpecialPlace(folder))
                    QvVisualFTP1->DownloadSelectedTo(folder.toStdString());
            });
    connect(c, &TQvVisualFTP::StatusTextChanged, StatusBar1,
            [this](const QString& text) { StatusBar1->showMessage(text); });
    c->Loaded();
}

void TLumbraForm2::QvVisualFTP1LoggerLog(int /*level*/, const std::string& message) {
    Memo2->appendPlainText(TLogPanel::SafeText(message));
}

void TLumbraForm2::QvVisualFTP1FileProgress(std::int64_t position, std::int64_t maximum) {
    // The gauge counts in int; files past 2 GiB are shown in KiB so the bar still moves.
    int shift = 0;
    // Each round divides by 1024 until the maximum fits. A 5 GiB file has 5368709120 bytes, which
    // one round turns into 5242880. A position of 1 GiB becomes 1048576, so the bar shows 20
    // percent. Both values must use the same shift.
    while ((maximum >> shift) > std::numeric_limits<int>::max())
        shift += 10;
    ProgressBar1->setMaximum(int(std::max<std::int64_t>(maximum >> shift, 0)));
    // The position is held within the range, since setValue ignores a value outside it and the bar
    // would stop moving.
    ProgressBar1->setValue(int(std::clamp<std::int64_t>(position >> shift, 0, maximum >> shift)));
}

void TLumbraForm2::resetGauge() {
    // Setting the range also ends the busy display, which QProgressBar shows when both ends of its
    // range are 0.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
}

// Called with true before Connect has succeeded, so the action reads "Disconnect" and can end an
// attempt under way. An attempt that fails calls it again with false.
void TLumbraForm2::setConnectedState(bool connected) {
    FConnected = connected;
    const QString caption = connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
    actConnectDisconnect->setText(caption);
    actConnectDisconnect->setToolTip(caption);
    mnuRemote->setEnabled(connected);
    mnuTransfer->setEnabled(connected);
    tlbrButtons->setEnabled(connected);
    SpeedButton1->setEnabled(connected);
    SpeedButton2->setEnabled(connected);
    if (!connected) resetGauge();
}

void TLumbraForm2::LoadSettings() {
    ::quillon::LoadSettings(*FSettingsFile, *FConfig, *FSiteList);
    // Filling the list is no edit of its text.
    const QSignalBlocker block(cbFTPAddress);
    cbFTPAddress->clear();
    for (int i = 0; i < FSiteList->Count(); ++i) {
        // Row i of the box is site i of the list. Connecting and the site dialog use the row as an
        // index into FSiteList, so the box must not be sorted or filtered on its own.
        TFTPSiteInfo& site = FSiteList->Items(i);
        cbFTPAddress->addItem(toQ(site.Name), QVariant::fromValue(static_cast<void*>(&site)));
    }
    // The site used last, else the first: a stored site is ready to connect at start.
    int index = FSiteList->FindByName(FConfig->LastSite);
    if (index == -1 && FSiteList->Count() > 0) index = 0;
    cbFTPAddress->setCurrentIndex(index);
    if (index == -1) cbFTPAddress->setEditText(QString());
}

void TLumbraForm2::SaveSettings() {
    ::quillon::SaveSettings(*FSettingsFile, *FConfig, *FSiteList);
    if (!FSettingsFile->Backup().empty())
        log(QStringLiteral("The settings file was incomplete; it was kept as it was in %1 "
                           "before saving.")
                .arg(toQ(FSettingsFile->Backup().string())));
    const QString text = cbFTPAddress->currentText();
    const QSignalBlocker block(cbFTPAddress);
    int index = FSiteList->FindByName(text.toStdString());
    if (index == -1) index = FSiteList->FindByAddress(text.toStdString());
    cbFTPAddress->setCurrentIndex(index);
    // An editable box would clear its text along with the selection.
    if (index == -1) cbFTPAddress->setEditText(text);
}

// Writes the list and reads it back, so the box is rebuilt with rows that match the list.
// LoadSettings selects the site used last, which is why the wanted row is set again afterwards. An
// exception from saving passes to the caller before anything is reloaded.
void TLumbraForm2::ReloadSites(int selectedSite) {
    FSelectedSite = selectedSite;
    SaveSettings();
    LoadSettings();
    {
        const QSignalBlocker block(cbFTPAddress);
        cbFTPAddress->setCurrentIndex(FSelectedSite);
    }
    if (FSelectedSite != -1) cbFTPAddressChange();
}

void TLumbraForm2::cbFTPAddressChange() {
    const bool e = !cbFTPAddress->currentText().isEmpty();
    actConfigureSite->setEnabled(e);
    actConnectDisconnect->setEnabled(e);
    SpeedButton3->setEnabled(e);
    Connect1->setEnabled(e);
}

// The lower bound of 1 keeps the fixed width positive while the list has not been laid out yet.
void TLumbraForm2::syncFolderBoxWidth() {
    conExplorerFrame1->ShellComboBox1()->setFixedWidth(
        std::max(conExplorerFrame1->shlllstvwFiles()->width(), 1));
}

void TLumbraForm2::FormResize() {
    // Halves by default; a split the user made and the last run kept stays as it is.
    if (!FGeometryRestored) {
        const int left = (Panel1->width() - 31) / 2;
        // With a panel 731 wide and a handle of 5, the left side gets (731 - 31) / 2 = 350 and the
        // right side 731 - 5 - 350 = 376. The bound of 0 covers a panel too narrow for both.
        Splitter1->setSizes({left, std::max(Panel1->width() - Splitter1->handleWidth() - left, 0)});
    }
    syncFolderBoxWidth();
}

void TLumbraForm2::Splitter1Moved() {
    // From here on FormResize no longer halves the panel, so the user's split survives later
    // changes of the window's size.
    FGeometryRestored = true;
    syncFolderBoxWidth();
}

bool TLumbraForm2::eventFilter(QObject* watched, QEvent* event) {
    // The panel is watched instead of the window, because the split depends on the panel's own
    // width. The event is passed on, so the panel still handles it.
    if (watched == Panel1 && event->type() == QEvent::Resize) FormResize();
    return QMainWindow::eventFilter(watched, event);
}

// Each path ends with a line break, including the last one. SpeedButton1Click splits at these
// breaks and skips the empty part after the last.
QString TLumbraForm2::LocalUploadList() const {
    QString list;
    for (const QString& path : conExplorerFrame1->SelectedPaths())
        if (!TconExplorerFrame::IsSpecialPlace(path)) list += path + QStringLiteral("\r\n");
    return list;
}

// An empty result means that the place shown is no real folder, and SpeedButton2Click then does
// nothing.
QString TLumbraForm2::DownloadTarget() const {
    const QString path = conExplorerFrame1->FolderBoxPath();
    return TconExplorerFrame::IsSpecialPlace(path) ? QString() : path;
}

void TLumbraForm2::log(const QString& line) {
    Memo2->appendPlainText(TLogPanel::SafeText(line.toStdString()));
}

void TLumbraForm2::actConnectDisconnectExecute() {
    if (cbFTPAddress->currentText().isEmpty()) return;
    if (FConnected || QvVisualFTP1->Connected() || QvVisualFTP1->InNetworkCall()) {
        // Stays set until the component reports the disconnect, which comes later when a
        // transfer has to unwind first.
        FUserDisconnect = true;
        QvVisualFTP1->Disconnect();
        // A disconnect asked for during a transfer completes once the transfer has unwound;
        // the component's OnDisconnect then follows.
        if (!QvVisualFTP1->InNetworkCall()) setConnectedState(false);
        return;
    }
    int index = cbFTPAddress->currentIndex();
    if (index < 0 || cbFTPAddress->itemText(index) != cbFTPAddress->currentText()) {
        const std::string text = cbFTPAddress->currentText().toStdString();
        index = FSiteList->FindByName(text);
        if (index < 0) index = FSiteList->FindByAddress(text);
    }
    if (index < 0 || index >= FSiteList->Count()) {
        ShowError(QStringLiteral("\"%1\" is not a stored site. Choose a site from the list, or "
                                 "add it with the Site Manager.")
                      .arg(cbFTPAddress->currentText()));
        return;
    }
    const TFTPSiteInfo& site = FSiteList->Items(index);
    if (!prepareConnection(site)) return;
    rememberLastSite(site.Name);
    configureQueue(site.Name);
    watchForPlainFtp(index);
    setConnectedState(true);
    StatusBar1->showMessage(QStringLiteral("Connecting to %1 ...").arg(toQ(site.Address)));
    bool connected = false;
    // What went wrong before the session was asked, or what the window decided itself; else
    // the session's failure tells.
    std::string problem;
    try {
        connected = QvVisualFTP1->Connect();
    } catch (const std::exception& e) {
        problem = e.what();
    }
    // A certificate that did not verify: the user decides, and a trusted one connects at once.
    if (!connected && !QvVisualFTP1->InNetworkCall()) {
        auto* tls = dynamic_cast<TIdSSLIOHandlerOpenSSL*>(QvVisualFTP1->Ftp()->TLSHandler());
        if (tls && !tls->RejectedCertificate().Empty()) {
            const TIdCertificateInfo certificate = tls->RejectedCertificate();
            TIdFTP& ftp = *QvVisualFTP1->Ftp();
            const QString where =
                QStringLiteral("%1:%2").arg(toQ(ftp.Settings.Host)).arg(ftp.Settings.Port);
            const std::string old =
                ReadTrustedFingerprint(*FSettingsFile, ftp.Settings.Host, ftp.Settings.Port);
            if (TrustCertificate && TrustCertificate(certificate, where, toQ(old))) {
                WriteTrustedFingerprint(*FSettingsFile, ftp.Settings.Host, ftp.Settings.Port,
                                        certificate.Fingerprint);
                // The user saw what is wrong with it, an expired certificate included.
                tls->AcceptFingerprint(ftp.Settings.Host, certificate.Fingerprint, true);
                problem.clear();
                try {
                    connected = QvVisualFTP1->Connect();
                } catch (const std::exception& e) {
                    problem = e.what();
                }
            } else {
                Memo2->appendPlainText(
                    QStringLiteral("The certificate of %1 was not trusted; not connected.")
                        .arg(where));
                problem = "The certificate of " + where.toStdString() + " was not trusted.";
            }
        }
    }
    if (QvVisualFTP1->InNetworkCall()) return; // a disconnect or a new connect takes over
    setConnectedState(connected);
    if (!connected && FPlainFtpRefused) {
        // The user's own choice needs no error box.
        StatusBar1->showMessage(
            QStringLiteral("Not connected: the server does not offer encryption."));
    } else if (!connected) {
        const TFtpFailure& failure = QvVisualFTP1->FtpConnection()->LastFailure();
        if (problem.empty() && failure.Kind != TFtpFailure::fkNone) problem = failure.Text;
        const QString reason = problem.empty() ? QStringLiteral("The server did not answer.")
                                               : TLogPanel::SafeText(problem);
        StatusBar1->showMessage(QStringLiteral("Not connected: %1").arg(reason));
        ShowError(QStringLiteral("Could not connect to %1.\n\n%2").arg(toQ(site.Address), reason));
    }
}

// Writes only when the name changed. A failure is logged and not raised, because it must not stop
// the connect that follows.
void TLumbraForm2::rememberLastSite(const std::string& name) {
    if (FConfig->LastSite == name) return;
    FConfig->LastSite = name;
    try {
        FConfig->Save(*FSettingsFile);
    } catch (const std::exception& e) {
        log(QStringLiteral("The last site was not saved: %1").arg(toQ(e.what())));
    }
}

// Installs the question for one connect. The flag and both callbacks are cleared first, since
// callbacks left from an earlier connect would hold that site's index.
void TLumbraForm2::watchForPlainFtp(int siteIndex) {
    TIdFTP& ftp = *QvVisualFTP1->Ftp();
    FPlainFtpRefused = false;
    ftp.OnTLSNotAvailable = nullptr;
    ftp.OnAuthCommandRejected = nullptr;
    // Only "TLS if available" can fall back to plain FTP; the other modes decide for themselves.
    if (ftp.Settings.UseTLS() != utUseExplicitTLS) return;
    // The lambda is copied into two callbacks, and the shared pointer gives both copies the same
    // answer. If the user refuses when AUTH is rejected, the stored false also answers the later
    // call about missing TLS, without a second dialog.
    auto answered = std::make_shared<std::optional<bool>>();
    const auto decide = [this, siteIndex, answered](TIdFTP& f, bool& proceed) {
        // A refused AUTH and the missing TLS after it are one question.
        if (answered->has_value()) {
            proceed = **answered;
            return;
        }
        // The index may no longer fit if the list shrank meanwhile. Returning leaves proceed as
        // the caller set it.
        if (siteIndex >= FSiteList->Count()) return;
        TFTPSiteInfo& site = FSiteList->Items(siteIndex);
        if (site.AllowPlainFtp) {
            proceed = true;
            return;
        }
        const QString where =
            QStringLiteral("%1:%2").arg(toQ(f.Settings.Host)).arg(f.Settings.Port);
        const TPlainFtpDialog::TAnswer answer =
            ConfirmPlainFtp ? ConfirmPlainFtp(where) : TPlainFtpDialog::paCancel;
        proceed = answer != TPlainFtpDialog::paCancel;
        *answered = proceed;
        FPlainFtpRefused = !proceed;
        if (!proceed) {
            log(QStringLiteral("%1 does not offer encryption; not logged in.").arg(where));
            return;
        }
        log(QStringLiteral("%1 does not offer encryption; logging in without it.").arg(where));
        // A plain yes counts for this connect alone. Only the "always" answer is stored with the
        // site, and the next connect then takes the branch above that asks nothing.
        if (answer == TPlainFtpDialog::paAlwaysForThisSite) {
            // The free function is used for saving, because the member SaveSettings would also
            // change the selection in the site box during the connect.
            site.AllowPlainFtp = true;
            try {
                ::quillon::SaveSettings(*FSettingsFile, *FConfig, *FSiteList);
            } catch (const std::exception& e) {
                log(QStringLiteral("The choice was not saved: %1").arg(toQ(e.what())));
            }
        }
    };
    ftp.OnTLSNotAvailable = decide;
    ftp.OnAuthCommandRejected = decide;
}

bool TLumbraForm2::prepareConnection(const TFTPSiteInfo& site) {
    // The same settings quillon-cli --site makes of the site.
    // The component keeps its session from site to site.
    const TSiteSession made = MakeSiteSession(site, FSettingsFile.get(), FConfig.get(), {},
                                              {[this] { return QvVisualFTP1->FtpConnection(); }});
    const TSiteConnection& applied = made.Applied;
    if (!made.Session) {
        ShowError(
            QStringLiteral("The site's address cannot be used: %1").arg(toQ(applied.Problem)));
        return false;
    }
    QvVisualFTP1->FtpRemoteDir = applied.RootDir;
    QvVisualFTP1->KeepAlive = FConfig->KeepAlive && site.KeepAlive;
    QvVisualFTP1->SetShowHiddenFiles(site.ShowHiddenFiles);
    FConnectedSiteName = site.Name;
    if (FConfig->Binary)
        QvVisualFTP1->SetBinaryTransfer();
    else
        QvVisualFTP1->SetAsciiTransfer();
    return true;
}

void TLumbraForm2::SpeedButton1Click() {
    std::vector<std::string> paths;
    for (const QString& line : LocalUploadList().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        paths.push_back(line.toStdString());
    // The text is compared afterwards to see whether the upload reported anything. If it did not,
    // the message of the refresh stays.
    const QString before = QvVisualFTP1->StatusText();
    QvVisualFTP1->UploadFiles(paths);
    const QString uploaded = QvVisualFTP1->StatusText();
    QvVisualFTP1->ExecuteAction(QvVisualFTP1->RefreshAction);
    // The refresh reports the listing; what the upload did is what the user asked about.
    if (uploaded != before && !QvVisualFTP1->InNetworkCall()) StatusBar1->showMessage(uploaded);
}

void TLumbraForm2::SpeedButton2Click() {
    const QString target = DownloadTarget();
    if (target.isEmpty()) return;
    QvVisualFTP1->DownloadSelectedTo(target.toStdString());
}

// Both values are binary states kept as base64 text. FGeometryRestored becomes true only if the
// splitter accepts its state, so a missing or unusable one leaves the halves of FormResize in
// force. The base class has a method of the same name, so the call to it must be qualified.
void TLumbraForm2::restoreGeometry() {
    const std::string geometry = FSettingsFile->ReadString("WINDOW", "Geometry", "");
    const std::string splitter = FSettingsFile->ReadString("WINDOW", "Splitter", "");
    if (!geometry.empty())
        QMainWindow::restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry)));
    if (!splitter.empty()) {
        FGeometryRestored =
            Splitter1->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(splitter)));
    }
}

void TLumbraForm2::saveGeometry() {
    try {
        FSettingsFile->WriteString("WINDOW", "Geometry",
                                   QMainWindow::saveGeometry().toBase64().toStdString());
        FSettingsFile->WriteString("WINDOW", "Splitter",
                                   Splitter1->saveState().toBase64().toStdString());
        // Both values are written out together. A failure ends up in the log, and the window still
        // closes.
        FSettingsFile->UpdateFile();
    } catch (const std::exception& e) {
        Memo2->appendPlainText(
            QStringLiteral("The window's place was not saved: %1").arg(toQ(e.what())));
    }
}

void TLumbraForm2::closeEvent(QCloseEvent* event) {
    // Only running transfers prompt the question. Items that merely wait are saved in the second
    // branch without asking.
    if (TTransferQueue* queue = QvVisualFTP1->Queue(); queue && queue->Totals().Running > 0) {
        if (ConfirmStopQueue && !ConfirmStopQueue()) {
            event->ignore();
            return;
        }
        // Stopped, not lost: the part files stay and the items come back, paused.
        queue->PauseAll();
        QvVisualFTP1->SaveQueue();
    } else if (queue) {
        QvVisualFTP1->SaveQueue();
    }
    saveGeometry();
    QMainWindow::closeEvent(event);
}

void TLumbraForm2::actConfigureSiteExecute() {
    FSelectedSite = -1;
    try {
        int selected = -1;
        // The row of the box serves as the list index. When nothing is selected it is -1, and the
        // dialog opens on a blank entry.
        if (EditSite(cbFTPAddress->currentIndex(), *FSiteList, selected, this, ShowSiteDialog)) {
            ReloadSites(selected);
        } else if (selected != -1) {
            FSelectedSite = selected;
            cbFTPAddressChange();
        }
    } catch (const std::exception& e) {
        ShowError(toQ(e.what()));
    }
}

void TLumbraForm2::actConfigureApplicationExecute() {
    try {
        // Without confirmation FConfig is unchanged and nothing below runs.
        if (EditApplicationConfig(*FConfig, this, ShowSettingsDialog)) {
            SaveSettings();
            // The queue follows at once; items already queued keep their way.
            QvVisualFTP1->UseQueue = FConfig->UseQueue;
            QvVisualFTP1->QueueConnections = FConfig->SimultaneousTransfers;
            if (TTransferQueue* queue = QvVisualFTP1->Queue())
                queue->SetConnections(FConfig->SimultaneousTransfers);
            applyExistsActions();
            // The limits hold for the transfers running now too, on every connection.
            if (const int index = FSiteList->FindByName(FConnectedSiteName); index >= 0) {
                const TFTPSiteInfo& site = FSiteList->Items(index);
                ApplySpeedLimits(*QvVisualFTP1->Ftp(), site, FConfig.get());
                QvVisualFTP1->KeepAlive = FConfig->KeepAlive && site.KeepAlive;
            }
        }
    } catch (const std::exception& e) {
        ShowError(toQ(e.what()));
    }
}

} // namespace quillon
