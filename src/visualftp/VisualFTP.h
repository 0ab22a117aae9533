#pragma once

#include "session/FtpInterfaces.h"
#include "session/FtpLogger.h"
#include "session/FtpOptions.h"
#include "session/FtpTransferProgress.h"
#include "session/TransferQueue.h"
#include "visualftp/FtpOptionsView.h"
#include "visualftp/NetworkCallGuard.h"

#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
class QTimer;

namespace quillon {

class TIdFTP;
class TFtpListView;
class TFtpFileCollector;
class TFtpFileDownloader;
class TFtpFileUploader;
class TQueueBridge;
class TTransferQueue;
class TDirectoryPanel;
class TCenterPanel;
class TLogPanel;

enum TFtpPrivilege {
    cpAllowDelete = 1 << 0,
    cpAllowDownload = 1 << 1,
    cpAllowNewFolder = 1 << 2,
    cpAllowUpload = 1 << 3,
    cpAllowRename = 1 << 4,
    cpSwitchTransferType = 1 << 5,
};
// A set of TFtpPrivilege bits.
using TFtpPrivileges = unsigned;
inline constexpr TFtpPrivileges AllFtpPrivileges = 0x3F;

class TQvVisualFTP;
using TNotifyEvent = std::function<void(TQvVisualFTP& Sender)>;
// (Sender, the remote name, in-out: the local file name; empty: no download).
using TGetLocalFileEvent = std::function<void(
    TQvVisualFTP& Sender, const std::string& RemoteFilename, std::string& LocalFileName)>;

// The remote browser: a self-contained widget that owns an FTP client, its session and batch
// objects, a list of the current remote folder, a directory bar and a log pane, and offers the
// remote commands as actions. Everything runs on the GUI thread; every network wait processes
// the GUI's events in short slices, so the window stays live and the running command can be
// cancelled.
//
// Re-entrancy (the rules live in TNetworkCallGuard; each command names its policy): while a
// network call runs, the component is busy (actions and list disabled) and refuses any command
// that arrives during the event processing. Disconnect, Connect, closing the window or deleting
// the component later (deleteLater) during a call cancel it instead: the transfer is aborted,
// every further wait of the call is abandoned, the call unwinds, and the request is carried out
// once the call has returned. Deleting the component directly (delete) from inside such a call
// is not allowed.
class TQvVisualFTP : public QWidget {
    Q_OBJECT
  public:
    explicit TQvVisualFTP(QWidget* Parent = nullptr);
    ~TQvVisualFTP() override;

    // ---- Properties ----
    TIdFTP* Ftp() const;
    TFtpPrivileges FtpClientPrivileges = 0;
    QStringList FtpHistory() const;
    void SetFtpHistory(const QStringList& Items);
    TLogger* FtpLogger() const { return FLogger; }
    void SetFtpLogger(TLogger* Logger) { FLogger = Logger; }
    TOptionsBehaviour FtpOptionsBehaviour;
    TOptionsView FtpOptionsView;
    std::string FtpRemoteDir;
    static std::string FtpVersion() { return "10"; }

    // ---- Events ----
    TNotifyEvent OnChange;
    TNotifyEvent OnAfterChangeDir;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TNotifyEvent OnDownloadComplete;
    TFtpProgressEvent OnFileProgress;
    TFtpProgressEvent OnFilesProgress;
    TGetLocalFileEvent OnGetLocalFile;
    TNotifyEvent OnUploadComplete;

    // ---- Dialog hooks (the Qt dialogs by default; tests answer them) ----
    // A single-line input: true when confirmed. Secret: the text is not shown (a password).
    std::function<bool(const std::string& Caption, const std::string& Prompt, std::string& Value,
                       bool Secret)>
        InputBox;
    // The save dialog of the default OnGetLocalFile: the chosen path, or empty.
    std::function<std::string(const std::string& FileName, const std::string& Filter)> SaveDialog;
    // The folder dialog of DownloadSelected: the chosen folder, or empty.
    std::function<std::string(const std::string& Caption)> BrowseForFolder;

    // After the host has set privileges, options and events (once; Connect runs it if needed).
    void Loaded();
    bool IsLoaded() const { return FLoaded; }

    // ---- Connection ----
    bool Connect();
    bool Connected() const;
    void Disconnect();
    void SetAsciiTransfer();
    void SetBinaryTransfer();
    void SetNoProxy();
    void LogTransferType();
    void SetBusy(bool Value);
    bool Busy() const { return FBusy; }
    // A network call of the component is running (the GUI is inside its event processing).
    bool InNetworkCall() const { return FGuard.InCall(); }
    // Stops the running transfer or listing; a wait for the server outside a transfer can only be
    // left by closing the connection, which this then does.
    void CancelRunning();

    // ---- Commands ----
    void RefreshList();
    void ChangeDir(const std::string& Dir);
    void ChangeDirUp();
    void OpenSelected();
    void NewFolder();
    bool CreateFolder(const std::string& Name);
    void DeleteSelected();
    void RenameSelected();
    void RenameEntry(const std::string& OldName, const std::string& NewName);
    void DownloadSelected();
    void DownloadSelectedTo(const std::string& LocalFolder);
    // Local paths of files and folders.
    void UploadFiles(const std::vector<std::string>& LocalPaths);

    // Changes the permissions of the selected files and folders: the dialog, filled from the
    // listing where it shows them, then SITE CHMOD (for folders, if asked, on all they hold).
    void ChangePermissionsSelected();
    // Names starting with "." listed (LIST -a) and shown.
    bool ShowHiddenFiles() const;
    void SetShowHiddenFiles(bool Value);
    // After the user switched hidden files on or off, for a host that keeps it per site.
    TNotifyEvent OnShowHiddenFilesChanged;

    // ---- Idle connection ----
    // The next command after the server closed the idle connection (421, a reset, a timeout)
    // connects again, returns to the folder shown and runs; once, with a line in the log.
    // Keep-alive: after Idle without a command, a harmless command (NOOP, PWD or TYPE by turns)
    // every MinInterval to MaxInterval, never during a command; it stops when the user has done
    // nothing for StopAfter, so that an idle window does not hold a server slot for ever.
    bool KeepAlive = true;
    struct TKeepAliveTiming {
        std::chrono::milliseconds Idle{30'000};
        std::chrono::milliseconds MinInterval{30'000};
        std::chrono::milliseconds MaxInterval{60'000};
        std::chrono::milliseconds StopAfter{30 * 60'000};
    };
    // Shortened by tests.
    TKeepAliveTiming KeepAliveTiming;
    // The clock of the keep-alive in ms; tests set their own and call KeepAliveTick.
    std::function<std::uint64_t()> KeepAliveClock;
    // What the keep-alive timer runs: sends a command when one is due.
    void KeepAliveTick();
    int KeepAlivesSent() const { return FKeepAlivesSent; }

    // ---- Transfer queue ----
    // On: downloads and uploads go to the queue, which moves files on connections of its own
    // while this one stays free for browsing; off: the batches run on this connection.
    bool UseQueue = false;
    int QueueConnections = 2;
    // Where the queue of QueueSiteName is kept between runs; empty: not kept.
    std::string QueueStorePath;
    std::string QueueSiteName;
    TQueueBridge* QueueBridge() const { return FQueueBridge; }
    TTransferQueue* Queue() const { return FQueue.get(); }
    // The queue is made anew when the connection comes or goes; the host follows it here.
    std::function<void(TTransferQueue*)> OnQueueReplaced;
    // Makes the queue: with this connection's settings when connected, else one that only
    // holds its items. The items of the queue before are carried over, paused, unless they were
    // kept elsewhere (another site's store).
    void OpenQueue(bool CarryItems = true);
    // Writes the queue to QueueStorePath; false with the reason logged. A file there that is no
    // queue read in full is moved aside first, and the log says where.
    bool SaveQueue();
    // Adds the items kept at QueueStorePath, paused; how many. What is left out is logged, and
    // where the store's bytes were kept then.
    std::size_t RestoreQueue();
    // What a target that exists gets in the queue: the host's settings. Ask shows ExistsBox.
    TExistingAction DownloadExistsAction = TExistingAction::Skip;
    TExistingAction UploadExistsAction = TExistingAction::Overwrite;
    void SetExistsActions(TExistingAction Download, TExistingAction Upload);
    // Asks about a target that exists, on the GUI thread; empty: the dialog. Proposed is empty
    // where the name cannot be chosen (a batch on this connection finds a free one itself).
    std::function<TExistingAnswer(const TExistingTarget& Target, const std::string& Proposed)>
        ExistsBox;
    // The question for a target that exists: a session's answer, else ExistsBox or the dialog.
    TExistingAnswer AskExisting(const TExistingTarget& Target, const std::string& Proposed);
    void ReportError(const std::string& Message);
    bool Confirm(const std::string& Question);

    // ---- Actions ----
    void ActionListUpdate(QAction* Action);
    // Updates every action, as the platform does before showing a menu or tool bar.
    void UpdateActions();
    // Runs Action's update rule, then executes it when enabled.
    void ExecuteAction(QAction* Action);
    QAction* OpenAction = nullptr;
    QAction* DownloadAction = nullptr;
    QAction* DeleteAction = nullptr;
    QAction* RenameAction = nullptr;
    QAction* NewFolderAction = nullptr;
    QAction* RefreshAction = nullptr;
    QAction* BackAction = nullptr;
    QAction* CancelAction = nullptr;
    QAction* PermissionsAction = nullptr;
    QAction* ShowHiddenFilesAction = nullptr;
    QList<QAction*> Actions() const;
    QMenu* ContextMenu() const { return FContextMenu; }
    QMenu* ViewMenu() const { return FViewMenu; }
    QMenu* OrderMenu() const { return FOrderMenu; }
    QMenu* TransferTypeMenu() const { return FTransferTypeMenu; }

    // ---- Parts ----
    TFtpListView* ListView() const { return FListView; }
    TDirectoryPanel* DirectoryPanel() const { return FDirectoryPanel; }
    TLogPanel* LogPanel() const { return FLogPanel; }
    QSplitter* Splitter() const { return FSplitter; }
    std::shared_ptr<IFtpConnection> FtpConnection() const { return FFtpConnection; }
    std::shared_ptr<TProgressIndicator> FileProgress() const { return FFileProgress; }
    std::shared_ptr<TProgressIndicator> FilesProgress() const { return FFilesProgress; }
    // The folder shown, as the server named it at the last listing.
    const std::string& CurrentDirectory() const { return FCurrentDir; }
    // A line of the status: the summary of the last listing or command.
    QString StatusText() const { return FStatusText; }

  signals:
    // Busy state changes, for a host that mirrors it.
    void BusyChanged(bool busy);
    void StatusTextChanged(const QString& text);

  protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    class TNetworkCall;
    friend class TNetworkCall;

    void LogPaneWriter(TLogLevel Level, const std::string& Message);
    void BuildActions();
    // What the host's settings decide about the actions: icons, the transfer-type menu.
    void ApplyActionSettings();
    void SelectionChanged();
    void ListKeyUp(int Key);
    void DirectoryKeyUp(int Key);
    void RenameOnEdit(int Row, const QString& Text);
    void SaveDialogHandler(const std::string& RemoteFilename, std::string& LocalFileName);
    void DownloadCollected(const TNetworkCallGuard::TAdmission& Admission,
                           const std::vector<std::string>& Folders,
                           const std::vector<std::string>& Files, std::int64_t SizeKB);
    void PumpEvents();
    void WaitHook();
    // Common ends of a command: the state follows what happened to the connection.
    bool CheckConnectionLost();
    void AfterNetworkCall();
    void DoDisconnect(bool Destroying);
    void ClearView();
    void SetStatusText(const QString& Text);
    // Runs an admitted command's network part with the wait hook installed (inside the running
    // call when nested); exceptions become a reported error. False when it did not run or failed.
    template <typename Command>
    bool Run(const TNetworkCallGuard::TAdmission& Admission, Command&& Body);
    // The remote files an upload of LocalPaths into the current folder would replace.
    std::set<std::string> RemoteFilesUnder(const std::vector<std::string>& LocalPaths);
    void QueueDownloads(const std::string& LocalFolder);
    void QueueUploads(const std::vector<std::string>& LocalPaths);
    // Before a user's command: reconnects when the server has closed the idle connection.
    void ReviveIdleConnection();
    std::uint64_t KeepAliveNow() const;
    void UserActivity();

    bool FBusy = false;
    bool FLoaded = false;
    bool FDropsAllowed = false;
    bool FDestroying = false;
    TNetworkCallGuard FGuard;
    int FListing = 0;                        // listings and walks in progress
    TFtpFileCollector* FCollector = nullptr; // the batch being downloaded
    std::uint64_t FLastPump = 0;
    std::string FCurrentDir;
    QString FStatusText;

    std::unique_ptr<TIdFTP> FFtp;
    TQueueBridge* FQueueBridge = nullptr;
    std::unique_ptr<TTransferQueue> FQueue;
    bool FQueueHasSource = false; // the queue's connections can log in
    // What the server taught of how many sessions it takes: the queue and the batches of one
    // session share it.
    std::shared_ptr<TFtpConnectionLimit> FConnectionLimit = std::make_shared<TFtpConnectionLimit>();
    // Answers for the rest of the session, by direction (download, upload).
    std::array<std::optional<TExistingAction>, 2> FSessionExisting;
    // Answers for the rest of a batch on this connection (the queue keeps its own).
    std::array<std::optional<TExistingAction>, 2> FBatchExisting;
    TLogger* FLogger = nullptr;
    std::unique_ptr<TLogger> FOwnLogger;
    std::shared_ptr<IFtpConnection> FFtpConnection;
    std::shared_ptr<TFtpFileDownloader> FDownloader;
    std::shared_ptr<TFtpFileUploader> FUploader;
    std::shared_ptr<IFtpFileDeleter> FDeleter;
    std::shared_ptr<TProgressIndicator> FFileProgress;
    std::shared_ptr<TProgressIndicator> FFilesProgress;
    TDirectoryPanel* FDirectoryPanel = nullptr;
    TCenterPanel* FCenterPanel = nullptr;
    QSplitter* FSplitter = nullptr;
    TLogPanel* FLogPanel = nullptr;
    QMenu* FContextMenu = nullptr;
    QMenu* FOrderMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FTransferTypeMenu = nullptr;
    QAction* FAsciiItem = nullptr;
    QAction* FBinaryItem = nullptr;
    TFtpListView* FListView = nullptr;
    QWidget* FWatchedWindow = nullptr;
    QTimer* FKeepAliveTimer = nullptr;
    std::uint64_t FLastCommandMs = 0;
    std::uint64_t FLastActivityMs = 0;
    std::uint64_t FNextKeepAliveMs = 0;
    int FKeepAlivesSent = 0;
    bool FInKeepAlive = false;
};

} // namespace quillon
