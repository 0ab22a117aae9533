#include "visualftp/VisualFTP.h"

#include "ftp/IdFTP.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Exceptions.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/FtpExtraFileData.h"
#include "visualftp/FtpGuiParts.h"
#include "visualftp/FtpListView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quillon {

namespace {

std::string replyText(const TIdReply& Reply) {
    std::string text;
    for (const auto& line : Reply.Text) {
        if (!text.empty()) text += "\r\n";
        text += Reply.Code() + " " + line;
    }
    return Trim(text);
}

std::string groupedNumber(std::int64_t Value) {
    std::string digits = std::to_string(Value < 0 ? -Value : Value);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ",");
    return Value < 0 ? "-" + digits : digits;
}

// A remote name as a local file name for the save dialog: the server chose it, so it must not
// name another folder or hide characters.
std::string safeLocalName(const std::string& Name) {
    std::string out;
    for (unsigned char c : Name)
        out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : char(c);
    if (out.empty() || out == "." || out == "..") out = "download";
    return out;
}

bool localFileExists(const std::string& Path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Path, ec));
}

QString qs(const std::string& Text) {
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

// The byte count a "150 Opening ... (1234 bytes)" reply names, or -1.
std::int64_t AnnouncedSize(const TIdReply& Reply) {
    if (Reply.CodeNumber() != 150 && Reply.CodeNumber() != 125) return -1;
    for (const std::string& line : Reply.Text) {
        const auto bytes = line.rfind(" bytes)");
        if (bytes == std::string::npos) continue;
        const auto open = line.rfind('(', bytes);
        if (open == std::string::npos) continue;
        std::int64_t value = 0;
        bool digits = open + 1 < bytes;
        for (std::size_t i = open + 1; i < bytes && digits; ++i) {
            digits = line[i] >= '0' && line[i] <= '9' && value < (std::int64_t(1) << 56);
            value = value * 10 + (line[i] - '0');
        }
        if (digits) return value;
    }
    return -1;
}

std::uint64_t nowMs() {
    return MonotonicTickCount();
}

} // namespace

// The session of the component: a cancel by the user ends a batch at its next item, so the
// connection stays open and the batch stops cleanly.
class TComponentConnection : public TFtpConnection {
  public:
    explicit TComponentConnection(const bool& Cancelled) : FCancelled(Cancelled) {}
    bool PutFile(const std::string& LocalFile, const std::string& RemoteFile) override {
        return !FCancelled && TFtpConnection::PutFile(LocalFile, RemoteFile);
    }
    bool GetFile(const std::string& RemoteFile, const std::string& LocalFile) override {
        if (FCancelled) return false;
        if (BeforeGet) BeforeGet(RemoteFile);
        return TFtpConnection::GetFile(RemoteFile, LocalFile);
    }
    // Runs before each download, so the file's gauge can learn its size.
    std::function<void(const std::string& RemoteFile)> BeforeGet;
    bool RemoveFile(const std::string& RemoteFile) override {
        return !FCancelled && TFtpConnection::RemoveFile(RemoteFile);
    }
    bool RemoveDirectory(const std::string& Dir) override {
        return !FCancelled && TFtpConnection::RemoveDirectory(Dir);
    }
    bool MakeDirectory(const std::string& Dir) override {
        return !FCancelled && TFtpConnection::MakeDirectory(Dir);
    }

  private:
    const bool& FCancelled;
};

// One network call of the component: while the outermost one runs, every network wait of this
// thread processes the GUI's events through the component's hook.
class TQvVisualFTP::TNetworkCall {
  public:
    explicit TNetworkCall(TQvVisualFTP& Component) : FComponent(Component) {
        if (FComponent.FCallDepth++ == 0) {
            FComponent.FUserCancelled = false;
            FPrevious = SetNetworkWaitHook([this] { FComponent.WaitHook(); });
            FComponent.UpdateActions();
        }
    }
    ~TNetworkCall() {
        if (--FComponent.FCallDepth == 0) {
            SetNetworkWaitHook(std::move(FPrevious));
            FComponent.FCancelAll = false;
        }
    }
    TNetworkCall(const TNetworkCall&) = delete;
    TNetworkCall& operator=(const TNetworkCall&) = delete;

  private:
    TQvVisualFTP& FComponent;
    TIdWaitHook FPrevious;
};

namespace {

// Counts a listing in progress for a scope.
struct ListingScope {
    explicit ListingScope(int& Depth) : FDepth(Depth) { ++FDepth; }
    ~ListingScope() { --FDepth; }
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;
    int& FDepth;
};

// Busy for a scope, idle again however it ends.
class BusyScope {
  public:
    explicit BusyScope(TQvVisualFTP& Component) : FComponent(Component) {
        FComponent.SetBusy(true);
    }
    ~BusyScope() { FComponent.SetBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    TQvVisualFTP& FComponent;
};

} // namespace

TQvVisualFTP::TQvVisualFTP(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("QvVisualFTP"));
    FOwnLogger = std::make_unique<TLogger>(this);
    FLogger = FOwnLogger.get();
    FLogger->OnLog = [this](const void*, TLogLevel Level, const std::string& Message) {
        LogPaneWriter(Level, Message);
    };

    auto connection = std::make_shared<TComponentConnection>(FUserCancelled);
    connection->BeforeGet = [this](const std::string& RemoteFile) {
        if (FCollector) {
            if (const std::int64_t size = FCollector->GetFileSize(RemoteFile); size >= 0)
                FFileProgress->SetMaximum(size);
        }
    };
    FFtpConnection = connection;
    FFtpConnection->SetLogger(FLogger);
    FFtp = std::make_unique<TIdFTP>();
    FFtpConnection->SetFtp(FFtp.get());

    FFileProgress = std::make_shared<TProgressIndicator>();
    FFilesProgress = std::make_shared<TProgressIndicator>();
    // The statistics pump the GUI too; the wait hook already does so every slice, so this only
    // keeps a transfer that never waits from starving the window.
    FFileProgress->ProcessMessages = [this] {
        if (nowMs() - FLastPump >= 20) PumpEvents();
    };

    FUploader = std::make_shared<TFtpFileUploader>();
    FDownloader = std::make_shared<TFtpFileDownloader>();
    FDeleter = std::make_shared<TFtpFileDeleter>();
    for (IFtpFileTransporter* t : {static_cast<IFtpFileTransporter*>(FUploader.get()),
                                   static_cast<IFtpFileTransporter*>(FDownloader.get()),
                                   static_cast<IFtpFileTransporter*>(FDeleter.get())}) {
        t->SetConnection(FFtpConnection);
        t->SetFileProgress(FFileProgress);
        t->SetFilesProgress(FFilesProgress);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FDirectoryPanel = new TDirectoryPanel(this);
    FDirectoryPanel->OnKeyUp = [this](int Key) { DirectoryKeyUp(Key); };
    layout->addWidget(FDirectoryPanel);

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setHandleWidth(3);
    FCenterPanel = new TCenterPanel(FSplitter);
    FListView = new TFtpListView(FCenterPanel);
    FListView->setObjectName(QStringLiteral("InternalListView"));
    FCenterPanel->layout()->addWidget(FListView);
    connect(FListView, &TFtpListView::SelectionChanged, this, [this] { SelectionChanged(); });
    connect(FListView, &TFtpListView::KeyReleased, this, [this](int Key) { ListKeyUp(Key); });
    FLogPanel = new TLogPanel(FSplitter);
    FSplitter->addWidget(FCenterPanel);
    FSplitter->addWidget(FLogPanel);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    FSplitter->setSizes({154, 96});
    layout->addWidget(FSplitter, 1);

    CancelAction = new QAction(tr("Cancel"), this);
    CancelAction->setObjectName(QStringLiteral("CancelAction"));
    CancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    CancelAction->setShortcutContext(Qt::WindowShortcut);
    CancelAction->setEnabled(false);
    addAction(CancelAction);
    connect(CancelAction, &QAction::triggered, this, [this] { CancelRunning(); });
    connect(FDirectoryPanel->CancelButton(), &QToolButton::clicked, this,
            [this] { CancelRunning(); });

    InputBox = [this](const std::string& Caption, const std::string& Prompt, std::string& Value,
                      bool Secret) {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, qs(Caption), qs(Prompt),
                                  Secret ? QLineEdit::Password : QLineEdit::Normal, qs(Value), &ok);
        if (ok) Value = text.toStdString();
        return ok;
    };
    SaveDialog = [this](const std::string& FileName, const std::string& Filter) {
        const QString start =
            QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                .filePath(qs(FileName));
        return QFileDialog::getSaveFileName(this, QString(), start, qs(Filter)).toStdString();
    };
    BrowseForFolder = [this](const std::string& Caption) {
        return QFileDialog::getExistingDirectory(this, qs(Caption)).toStdString();
    };
    FtpOptionsBehaviour.ConfirmationBox = [this](const std::string& Message) {
        return QMessageBox::question(this, QApplication::applicationName(), qs(Message),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    FtpOptionsBehaviour.ErrorBox = [this](const std::string& Message) {
        QMessageBox::critical(this, QApplication::applicationName(), qs(Message));
    };

    resize(450, 250);
    FListView->SetupColumns(false, FtpOptionsView);
}

TQvVisualFTP::~TQvVisualFTP() {
    FDestroying = true;
    if (Connected()) DoDisconnect(true);
    if (FFtp) {
        // The client's own clean-up must not reach the widgets being torn down.
        FFtp->OnLogLine = nullptr;
        FFtp->OnStatus = nullptr;
        FFtp->OnWorkBegin = nullptr;
        FFtp->OnWork = nullptr;
        FFtp->OnWorkEnd = nullptr;
    }
    FLogger->OnLog = nullptr;
}

TIdFTP* TQvVisualFTP::Ftp() const {
    return FFtp.get();
}

QStringList TQvVisualFTP::FtpHistory() const {
    return FDirectoryPanel->History();
}

void TQvVisualFTP::SetFtpHistory(const QStringList& Items) {
    FDirectoryPanel->SetHistory(Items);
}

void TQvVisualFTP::LogPaneWriter(TLogLevel, const std::string& Message) {
    if (!FDestroying) FLogPanel->AddLine(Message);
}

void TQvVisualFTP::Loaded() {
    if (FLoaded) return;
    FLoaded = true;
    if (!OnGetLocalFile) {
        OnGetLocalFile = [this](TQvVisualFTP&, const std::string& Remote, std::string& Local) {
            SaveDialogHandler(Remote, Local);
        };
    }
    FFileProgress->SetOnProgress(OnFileProgress);
    FFilesProgress->SetOnProgress(OnFilesProgress);
    FDirectoryPanel->setVisible(FtpOptionsView.ShowRemoteDirectory);
    FLogPanel->setVisible(FtpOptionsView.ShowLogWindow);
    FSplitter->handle(1)->setVisible(FtpOptionsView.ShowLogWindow);

    // The conversation with the server, for a host whose logger passes debug lines.
    if (!FFtp->OnLogLine) {
        FFtp->OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            if (FLogger->LogLevel <= logDebug)
                FLogger->Debug((Direction == ldSent ? "> " : "< ") + Line);
        };
    }
    FFtp->OnWorkBegin = [this](TIdFTP& Ftp, TIdWorkMode Mode, std::int64_t CountMax) {
        if (FListing > 0) return; // a listing is no file: the gauge shows transfers
        if (Mode == wmWrite) FFileProgress->SetMaximum(CountMax);
        // A batch download sets no maximum of its own; most servers name the size in their
        // reply to RETR ("150 ... (1234 bytes)"), without which the gauge could not move.
        if (Mode == wmRead && FCallDepth > 0) {
            if (const std::int64_t size = AnnouncedSize(Ftp.LastReply()); size > 0)
                FFileProgress->SetMaximum(size);
        }
        FFileProgress->Start();
        TTransferStatistics stats;
        FFileProgress->GetTransferStatistics(0, stats);
    };
    FFtp->OnWork = [this](TIdFTP&, TIdWorkMode, std::int64_t Count) {
        if (FListing > 0) {
            if (nowMs() - FLastPump >= 20) PumpEvents();
            return;
        }
        FFileProgress->SetPosition(Count);
        TTransferStatistics stats;
        FFileProgress->GetTransferStatistics(Count, stats);
        if (stats.Changed) FLogger->Info(FormatTransferStatistics(stats));
    };
    FFtp->OnWorkEnd = [this](TIdFTP&, TIdWorkMode) {
        if (FListing == 0) FFileProgress->SetPosition(FFileProgress->GetMaximum());
        PumpEvents();
    };

    BuildActions();

    FListView->SetReadOnly(!(FtpClientPrivileges & cpAllowRename));
    connect(FListView, &TFtpListView::CaptionEdited, this,
            [this](int Row, const QString& Text) { RenameOnEdit(Row, Text); });
    connect(FListView, &TFtpListView::ItemDoubleClicked, this, [this](int Row) {
        if (Row >= 0 && Row < FListView->Count()) {
            FListView->SelectRow(Row);
            OpenSelected();
        }
    });
    connect(FListView, &TFtpListView::ContextMenuRequested, this, [this](const QPoint& At) {
        if (FContextMenu) FContextMenu->popup(At);
    });
    connect(FListView, &TFtpListView::FilesDropped, this, [this](const QStringList& Paths) {
        if (!FDropsAllowed || FBusy || FCallDepth > 0 || FInPump || !Connected()) return;
        if (!(FtpClientPrivileges & cpAllowUpload)) return;
        std::vector<std::string> paths;
        for (const QString& p : Paths)
            paths.push_back(p.toStdString());
        if (QWidget* w = window()) w->activateWindow();
        UploadFiles(paths);
    });
    if (QWidget* w = window(); w && w != this) {
        FWatchedWindow = w;
        w->installEventFilter(this);
    }
    FListView->SetupColumns(Connected(), FtpOptionsView);
}

void TQvVisualFTP::BuildActions() {
    FContextMenu = new QMenu(this);
    FContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    auto make = [this](QAction*& Action, const char* Name, const QString& Caption,
                       const QString& Hint, auto Handler) {
        Action = new QAction(Caption, this);
        Action->setObjectName(QLatin1String(Name));
        Action->setToolTip(Hint);
        Action->setStatusTip(Hint);
        Action->setEnabled(false);
        QAction* self = Action;
        connect(Action, &QAction::triggered, this, [this, self, Handler] {
            ActionListUpdate(self);
            if (self->isEnabled()) (this->*Handler)();
        });
        FContextMenu->addAction(Action);
    };
    make(OpenAction, "OpenAction", QStringLiteral("(runtime)"),
         tr("Open folder / download selected file"), &TQvVisualFTP::OpenSelected);
    FContextMenu->addSeparator();
    make(DownloadAction, "DownloadAction", tr("Download"), tr("Download the selected folder"),
         &TQvVisualFTP::DownloadSelected);
    make(DeleteAction, "DeleteAction", tr("Delete"), tr("Delete the selected file or folder"),
         &TQvVisualFTP::DeleteSelected);
    make(RenameAction, "RenameAction", tr("Rename"), tr("Rename the selected object"),
         &TQvVisualFTP::RenameSelected);
    make(NewFolderAction, "NewFolderAction", tr("New folder"),
         tr("Create a new folder on the FTP server"), &TQvVisualFTP::NewFolder);
    FViewMenu = FListView->CreateViewMenu(this);
    FViewMenu->menuAction()->setToolTip(tr("Change view style"));
    FContextMenu->addMenu(FViewMenu);
    FContextMenu->addSeparator();
    FOrderMenu = FListView->CreateOrderMenu();
    FOrderMenu->menuAction()->setToolTip(tr("Change order"));
    FContextMenu->addMenu(FOrderMenu);
    FContextMenu->addSeparator();
    FTransferTypeMenu = new QMenu(tr("Transfer type"), this);
    FTransferTypeMenu->setObjectName(QStringLiteral("TransferTypeMenu"));
    auto* group = new QActionGroup(FTransferTypeMenu);
    FAsciiItem = FTransferTypeMenu->addAction(tr("ASCII"), this, [this] { SetAsciiTransfer(); });
    FBinaryItem = FTransferTypeMenu->addAction(tr("Binary"), this, [this] { SetBinaryTransfer(); });
    for (QAction* item : {FAsciiItem, FBinaryItem}) {
        item->setCheckable(true);
        group->addAction(item);
    }
    (FFtp->TransferType() == ftASCII ? FAsciiItem : FBinaryItem)->setChecked(true);
    FContextMenu->addMenu(FTransferTypeMenu);
    FTransferTypeMenu->menuAction()->setVisible((FtpClientPrivileges & cpSwitchTransferType) != 0);
    make(RefreshAction, "RefreshAction", tr("Refresh"), tr("Refresh the display"),
         &TQvVisualFTP::RefreshList);
    FContextMenu->addSeparator();
    make(BackAction, "BackAction", tr("Back"), tr("Back to the parent folder"),
         &TQvVisualFTP::ChangeDirUp);
    connect(FContextMenu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    if (!FtpOptionsView.ActionImages.isEmpty()) {
        if (FtpOptionsView.ActionImages.size() < 7) {
            throw Exception(objectName().toStdString() +
                            ": FtpOptionsView.ActionImages needs at least 7 images.");
        }
        const QList<QAction*> actions{OpenAction,      DownloadAction, DeleteAction, RenameAction,
                                      NewFolderAction, RefreshAction,  BackAction};
        for (int i = 0; i < actions.size(); ++i)
            actions[i]->setIcon(FtpOptionsView.ActionImages[i]);
    }
    UpdateActions();
}

QList<QAction*> TQvVisualFTP::Actions() const {
    return {OpenAction,      DownloadAction, DeleteAction, RenameAction,
            NewFolderAction, RefreshAction,  BackAction};
}

// ---- Event processing during network waits ----

void TQvVisualFTP::PumpEvents() {
    if (FInPump) return;
    FInPump = true;
    FLastPump = nowMs();
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } reset{FInPump};
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TQvVisualFTP::WaitHook() {
    PumpEvents();
    if (FCancelAll) throw EIdOperationCancelled();
    // A cancel by the user also stops a listing or transfer that starts after it (the next
    // folder of a walk).
    if (FUserCancelled && FFtp->TransferInProgress()) FFtp->CancelTransfer();
}

void TQvVisualFTP::CancelRunning() {
    if (FCallDepth == 0) return;
    if (FUserCancelled && !FFtp->TransferInProgress()) {
        // Pressed again while the server keeps the control connection waiting: only closing the
        // connection ends that wait.
        FLogger->Warn("Cancelled; closing the connection.");
        FPendingDisconnect = true;
        FCancelAll = true;
        return;
    }
    if (!FUserCancelled) FLogger->Info("Cancelling ...");
    FUserCancelled = true;
    FFtp->CancelTransfer();
}

template <typename Command> bool TQvVisualFTP::Run(Command&& Body) {
    if (FInPump) return false;
    if (FCallDepth > 0) {
        Body();
        return true;
    }
    bool ok = true;
    {
        TNetworkCall call(*this);
        try {
            Body();
        } catch (const EIdOperationCancelled&) {
            FLogger->Info("Cancelled.");
            SetStatusText(tr("Cancelled."));
            ok = false;
        } catch (const std::exception& e) {
            ReportError(e.what());
            ok = false;
        }
    }
    AfterNetworkCall();
    return ok;
}

bool TQvVisualFTP::CheckConnectionLost() {
    if (FFtp->Connected() || FCurrentDir.empty()) return false;
    // The server closed the connection, or a cancel had to: the component follows.
    FLogger->Error("The connection to " + FFtp->Host + " was closed.");
    DoDisconnect(false);
    return true;
}

void TQvVisualFTP::AfterNetworkCall() {
    SetBusy(false);
    if (FPendingDisconnect) {
        FPendingDisconnect = false;
        DoDisconnect(false);
    } else {
        CheckConnectionLost();
    }
    if (FPendingClose) {
        FPendingClose = false;
        if (FWatchedWindow) QTimer::singleShot(0, FWatchedWindow, &QWidget::close);
    }
    if (FPendingDelete) {
        FPendingDelete = false;
        deleteLater();
        return;
    }
    if (FPendingConnect) {
        FPendingConnect = false;
        QTimer::singleShot(0, this, [this] { Connect(); });
    }
    UpdateActions();
}

bool TQvVisualFTP::event(QEvent* Event) {
    if (Event->type() == QEvent::DeferredDelete && FCallDepth > 0) {
        // Deleted while a call runs inside its event processing: finish the call first.
        FPendingDelete = true;
        FPendingDisconnect = true;
        FCancelAll = true;
        return true;
    }
    return QWidget::event(Event);
}

bool TQvVisualFTP::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FWatchedWindow && Event->type() == QEvent::Close && FCallDepth > 0) {
        Event->ignore();
        FPendingClose = true;
        FPendingDisconnect = true;
        FCancelAll = true;
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---- Connection ----

bool TQvVisualFTP::Connected() const {
    return FFtpConnection && FFtpConnection->Connected();
}

bool TQvVisualFTP::Connect() {
    if (FCallDepth > 0 || FInPump) {
        // A new connect during a running call: cancel it, then connect once it has returned.
        FPendingConnect = true;
        FPendingDisconnect = true;
        FCancelAll = true;
        return false;
    }
    if (!FLoaded) Loaded();
    if (Connected()) Disconnect();
    if (FFtp->Host.empty()) throw EIdException("IdFTP.Host must be specified");
    if (FFtp->Username.empty()) throw EIdException("IdFTP.Username must be specified");
    if (FFtp->Password.empty()) {
        if (!FtpOptionsBehaviour.ShowPasswordDialog)
            throw EIdException("IdFTP.Password must be specified");
        std::string password;
        if (!InputBox ||
            !InputBox("Login to " + FFtp->Host, "Password for " + FFtp->Username, password, true))
            return false;
        FFtp->Password = password;
    }
    if (FFtp->ClientInfo.ClientName().empty()) {
        FFtp->ClientInfo.SetClientName("TQvVisualFTP");
        FFtp->ClientInfo.SetClientVersion(FtpVersion());
        FFtp->ClientInfo.SetPlatformDescription("Linux");
    }
    FLogger->Info("Connecting to " + FFtp->Host + " as " + FFtp->Username);
    SetStatusText(tr("Connecting to %1 ...").arg(qs(FFtp->Host)));
    bool connected = false;
    Run([&] {
        {
            BusyScope busy(*this);
            connected = FFtpConnection->Connect(FtpRemoteDir);
        }
        if (!connected || FCancelAll) {
            connected = false;
            if (!FCancelAll) ReportError("Could not connect to " + FFtp->Host);
            FFtp->Disconnect(false);
            SetStatusText(tr("Not connected."));
            return;
        }
        FLogger->Info("User " + FFtp->Username + " connected to " + FFtp->Host);
        LogTransferType();
        FLogger->Info(replyText(FFtp->LoginReply()));
        FFtpConnection->SetNameConversion(false);
        if (FtpOptionsBehaviour.AutoVerifyFile) {
            FLogger->Info(FFtpConnection->CanVerify()
                              ? "Server supports transfer integrity verification."
                              : "Server does not support transfer integrity verification!");
        }
        FCurrentDir = "?"; // connected: a later loss of the connection is noticed
        RefreshList();
    });
    connected = connected && Connected();
    if (connected && OnConnect) OnConnect(*this);
    UpdateActions();
    return connected;
}

void TQvVisualFTP::Disconnect() {
    if (FCallDepth > 0 || FInPump) {
        FPendingDisconnect = true;
        FCancelAll = true;
        FFtp->CancelTransfer();
        return;
    }
    DoDisconnect(false);
}

void TQvVisualFTP::DoDisconnect(bool Destroying) {
    FLogger->Info("Disconnecting from " + FFtp->Host);
    FFtpConnection->Disconnect();
    FFtp->Disconnect(false); // also a connection the server closed, or half-closed by a cancel
    FCurrentDir.clear();
    if (Destroying || FDestroying) return;
    ClearView();
    FFileProgress->ResetPosition();
    FFilesProgress->ResetPosition();
    FLogger->Info("User " + FFtp->Username + " disconnected from " + FFtp->Host);
    SetStatusText(tr("Not connected."));
    UpdateActions();
    if (OnDisconnect) OnDisconnect(*this);
}

void TQvVisualFTP::ClearView() {
    FListView->ClearItems();
    FListView->SetupColumns(false, FtpOptionsView);
    FDirectoryPanel->SetHistory({});
    FDirectoryPanel->SetDirectory({});
}

void TQvVisualFTP::LogTransferType() {
    FLogger->Info(std::string("Transfer type set to ") +
                  (FFtp->TransferType() == ftASCII ? "ASCII" : "Binary"));
}

void TQvVisualFTP::SetAsciiTransfer() {
    if (FCallDepth > 0) return;
    Run([&] { FFtp->SetTransferType(ftASCII); });
    LogTransferType();
    if (FAsciiItem) FAsciiItem->setChecked(FFtp->TransferType() == ftASCII);
}

void TQvVisualFTP::SetBinaryTransfer() {
    if (FCallDepth > 0) return;
    Run([&] { FFtp->SetTransferType(ftBinary); });
    LogTransferType();
    if (FBinaryItem) FBinaryItem->setChecked(FFtp->TransferType() == ftBinary);
}

void TQvVisualFTP::SetNoProxy() {
    FFtp->ProxySettings.ProxyType = fpcmNone;
}

void TQvVisualFTP::SetBusy(bool Value) {
    if (Value == FBusy) return;
    FBusy = Value;
    FListView->setEnabled(!Value);
    if (Value) {
        FDropsAllowed = false;
        FListView->setCursor(Qt::BusyCursor);
    } else {
        FListView->unsetCursor();
        FDropsAllowed = (FtpClientPrivileges & cpAllowUpload) != 0;
    }
    FDirectoryPanel->CancelButton()->setVisible(Value);
    CancelAction->setEnabled(Value);
    UpdateActions();
    emit BusyChanged(Value);
}

void TQvVisualFTP::SetStatusText(const QString& Text) {
    FStatusText = Text;
    emit StatusTextChanged(Text);
}

// ---- Commands ----

void TQvVisualFTP::ReportError(const std::string& Message) {
    FLogger->Error(Message);
    SetStatusText(qs(Message));
    FtpOptionsBehaviour.ShowError(Message);
}

bool TQvVisualFTP::Confirm(const std::string& Question) {
    return FtpOptionsBehaviour.GetConfirmation(Question);
}

void TQvVisualFTP::RefreshList() {
    if (FInPump || !Connected()) return;
    Run([&] {
        {
            BusyScope busy(*this);
            FListView->ClearItems();
            FListView->SetFileCount(0);
            FListView->SetFolderCount(0);
            FListView->SetTotalBytes(0);
            FListView->SetupColumns(true, FtpOptionsView);
            FCurrentDir = FFtpConnection->GetWorkingDirectory();
            FDirectoryPanel->SetDirectory(FCurrentDir);
            FLogger->Info("Transferring data for " + FCurrentDir);
            SetStatusText(tr("Listing %1 ...").arg(qs(FCurrentDir)));
            if (FCurrentDir != "/") FListView->AddParentLink();
            bool listed = false;
            try {
                const ListingScope listing(FListing);
                FFtp->ListFolder(nullptr, {}, true);
                listed = true;
            } catch (const EIdOperationCancelled&) {
                throw;
            } catch (const std::exception& e) {
                FLogger->Info(e.what());
            }
            // After a failed listing the client still holds the folder listed before; showing
            // those entries here would show another folder's files.
            if (listed) {
                const TIdFTPListItems& items = FFtp->ListingItems();
                FListView->AddListItems(items);
                if (items.Count() == 0 && !FFtp->RawListing().empty()) {
                    FLogger->Warn("The listing of " + FCurrentDir + " was not understood (" +
                                  std::to_string(FFtp->RawListing().size()) + " lines).");
                }
            }
            const std::string summary = "Transfer completed (" +
                                        groupedNumber(FListView->TotalBytes()) + " bytes in " +
                                        std::to_string(FListView->FileCount()) + " files and " +
                                        std::to_string(FListView->FolderCount()) + " directories)";
            FLogger->Info(summary);
            SetStatusText(listed ? qs(summary)
                                 : tr("The listing of %1 failed.").arg(qs(FCurrentDir)));
            FListView->SetSorted(true);
        }
        UpdateActions();
        if (OnChange) OnChange(*this);
    });
}

void TQvVisualFTP::ChangeDir(const std::string& Dir) {
    if (FInPump || !Connected()) return;
    Run([&] {
        bool changed = false;
        {
            BusyScope busy(*this);
            changed = FFtpConnection->ChangeDirectory(Dir);
        }
        if (changed) {
            RefreshList();
            if (OnAfterChangeDir) OnAfterChangeDir(*this);
        } else if (FFtp->Connected()) {
            ReportError("Could not change to directory " + Dir);
        }
    });
}

void TQvVisualFTP::ChangeDirUp() {
    ChangeDir("..");
}

void TQvVisualFTP::OpenSelected() {
    if (FInPump || FCallDepth > 0) return;
    const int row = FListView->SelectedRow();
    if (row < 0) return;
    const std::string name = FListView->Caption(row);
    const TExtraFileData& data = FListView->Data(row);
    if (data.IsDirectory) {
        ChangeDir(name);
        return;
    }
    if (!(FtpClientPrivileges & cpAllowDownload)) return;
    const std::string remoteName = data.Name;
    const std::int64_t size = data.Size;
    std::string local;
    if (OnGetLocalFile) OnGetLocalFile(*this, remoteName, local);
    if (local.empty()) return;
    if (localFileExists(local)) {
        if (!Confirm("Local file \"" + local + "\" already exists, overwrite?")) return;
        if (std::remove(local.c_str()) != 0) {
            FLogger->Error("Could not delete file \"" + local + "\" (Error " +
                           std::to_string(errno) + ")");
            return;
        }
    }
    Run([&] {
        BusyScope busy(*this);
        FFileProgress->SetMaximum(size);
        FFileProgress->Start();
        if (FFtpConnection->GetFile(name, local)) {
            FLogger->Info("File download complete for \"" + name + "\" (" + std::to_string(size) +
                          " bytes)");
            SetStatusText(tr("Downloaded %1.").arg(FListView->DisplayName(name)));
        } else if (FUserCancelled) {
            FLogger->Info("Cancelled.");
        }
    });
    if (OnDownloadComplete) OnDownloadComplete(*this);
}

void TQvVisualFTP::SaveDialogHandler(const std::string& RemoteFilename,
                                     std::string& LocalFileName) {
    const std::string name = safeLocalName(RemoteFilename);
    std::string filter;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        const std::string ext = name.substr(dot);
        filter = TFtpListView::GetTypeName(name, false) + " (*" + ext + ");;";
    }
    filter += "All Files (*)";
    LocalFileName = SaveDialog ? SaveDialog(name, filter) : std::string();
}

void TQvVisualFTP::NewFolder() {
    if (FInPump || FCallDepth > 0) return;
    std::string name;
    if (InputBox && InputBox("New folder", "Folder name:", name, false)) CreateFolder(name);
}

bool TQvVisualFTP::CreateFolder(const std::string& Name) {
    if (FInPump) return false;
    if (!Connected()) {
        ReportError("No connection to host.");
        return false;
    }
    if (Trim(Name).empty()) return false;
    bool made = false;
    Run([&] {
        {
            BusyScope busy(*this);
            made = FFtpConnection->MakeDirectory(Name);
        }
        if (made) RefreshList();
    });
    return made;
}

void TQvVisualFTP::RenameSelected() {
    if (FInPump || FCallDepth > 0) return;
    const int row = FListView->SelectedRow();
    if (row >= 0) FListView->EditCaption(row);
}

void TQvVisualFTP::RenameOnEdit(int Row, const QString& Text) {
    if (!(FtpClientPrivileges & cpAllowRename) || Row < 0 || Row >= FListView->Count()) return;
    const std::string caption = FListView->Caption(Row);
    // Unchanged as shown: nothing to do, even where the shown text replaced bytes of the name.
    if (TFtpListView::DisplayName(caption) == Text) return;
    FListView->SelectRow(Row);
    RenameEntry(caption, Text.toStdString());
}

void TQvVisualFTP::RenameEntry(const std::string& OldName, const std::string& NewName) {
    if (FInPump || FCallDepth > 0) return;
    bool renamed = false;
    Run([&] {
        BusyScope busy(*this);
        renamed = FFtpConnection->RenameItem(OldName, NewName);
    });
    if (renamed) {
        for (int row = 0; row < FListView->Count(); ++row) {
            if (FListView->Caption(row) == OldName) {
                FListView->SetCaption(row, NewName);
                break;
            }
        }
    } else if (Connected()) {
        ReportError("Could not rename \"" + OldName + "\" (Error " +
                    std::to_string(FFtp->LastReply().CodeNumber()) + ")");
    }
}

void TQvVisualFTP::DeleteSelected() {
    if (FInPump || FCallDepth > 0 || !Connected()) return;
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    Run([&] {
        TFtpFileCollector collector(FFtp.get(), FLogger);
        // A link to a folder is deleted as the link; its target's files are not the selection's.
        collector.SetFollowLinks(false);
        {
            BusyScope busy(*this);
            collector.SetTotalSize(sizeKB);
            const ListingScope listing(FListing);
            collector.Collect(folders, files);
        }
        if (!Confirm("Delete " + std::to_string(collector.GetFiles().size()) + " files and " +
                     std::to_string(collector.GetDirectories().size()) + " directories?"))
            return;
        {
            BusyScope busy(*this);
            FDeleter->DeleteItems(collector);
            if (FUserCancelled) FLogger->Info("Deletion cancelled.");
            FUserCancelled = false;
            RefreshList();
        }
    });
}

void TQvVisualFTP::DownloadSelected() {
    if (FInPump || FCallDepth > 0) return;
    const std::string folder = BrowseForFolder ? BrowseForFolder("Choose") : std::string();
    if (folder.empty()) return;
    FDownloader->SetLocalDirectory(folder);
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    DownloadCollected(folders, files, sizeKB);
}

void TQvVisualFTP::DownloadSelectedTo(const std::string& LocalFolder) {
    if (FInPump || FCallDepth > 0) return;
    FDownloader->SetLocalDirectory(LocalFolder);
    std::vector<std::string> folders, files;
    std::int64_t sizeKB = 0;
    FListView->GetSelection(folders, files, sizeKB);
    DownloadCollected(folders, files, sizeKB);
}

void TQvVisualFTP::DownloadCollected(const std::vector<std::string>& Folders,
                                     const std::vector<std::string>& Files, std::int64_t SizeKB) {
    if (!Connected()) return;
    Run([&] {
        TFtpFileCollector collector(FFtp.get(), FLogger);
        {
            BusyScope busy(*this);
            collector.SetTotalSize(SizeKB);
            const ListingScope listing(FListing);
            collector.Collect(Folders, Files);
        }
        const std::string base = FCurrentDir == "/" ? "/" : FCurrentDir + "/";
        for (int row : FListView->SelectedRows()) {
            const TExtraFileData& data = FListView->Data(row);
            if (!data.IsDirectory) collector.SetFileSize(base + FListView->Caption(row), data.Size);
        }
        FCollector = &collector;
        struct Forget {
            TFtpFileCollector*& Collector;
            ~Forget() { Collector = nullptr; }
        } forget{FCollector};
        if (!Confirm("Download " + std::to_string(collector.GetTotalSize()) + " KB in " +
                     std::to_string(collector.GetFiles().size()) + " files and " +
                     std::to_string(collector.GetDirectories().size()) + " directories?"))
            return;
        BusyScope busy(*this);
        const bool done = FDownloader->Download(collector);
        if (FUserCancelled) {
            FLogger->Info("Download cancelled.");
            SetStatusText(tr("Download cancelled."));
        } else if (done) {
            SetStatusText(tr("Downloaded %1 files.").arg(collector.GetFiles().size()));
        }
        if (OnDownloadComplete) OnDownloadComplete(*this);
    });
}

void TQvVisualFTP::UploadFiles(const std::vector<std::string>& LocalPaths) {
    if (FInPump || FCallDepth > 0 || !Connected()) return;
    Run([&] {
        BusyScope busy(*this);
        const bool done = FUploader->Upload(LocalPaths);
        const bool cancelled = FUserCancelled;
        FUserCancelled = false;
        if (cancelled) FLogger->Info("Upload cancelled.");
        RefreshList();
        SetStatusText(cancelled ? tr("Upload cancelled.")
                      : done    ? tr("Uploaded %1 items.").arg(LocalPaths.size())
                                : tr("The upload failed."));
        if (OnUploadComplete) OnUploadComplete(*this);
    });
}

// ---- Actions, selection and keys ----

void TQvVisualFTP::ActionListUpdate(QAction* Action) {
    const bool c = Connected() && !FBusy && FCallDepth == 0;
    if (OpenAction) OpenAction->setText(FListView->FolderSelected ? tr("Open") : tr("Get File"));
    const TFtpPrivileges p = FtpClientPrivileges;
    const TFtpListView& v = *FListView;
    if (Action && Action == OpenAction)
        Action->setEnabled(c && (v.FolderSelected || (v.FileSelected && (p & cpAllowDownload))));
    else if (Action && Action == DownloadAction)
        Action->setEnabled(c && (p & cpAllowDownload) && v.BatchSelectable);
    else if (Action && Action == DeleteAction)
        Action->setEnabled(c && (p & cpAllowDelete) && v.NoParentSelected);
    else if (Action && Action == RenameAction)
        Action->setEnabled(c && (p & cpAllowRename) && v.RenameSelectable);
    else if (Action && Action == NewFolderAction)
        Action->setEnabled(c && (p & cpAllowNewFolder));
    else if (Action && Action == RefreshAction)
        Action->setEnabled(c);
    else if (Action && Action == BackAction)
        // The folder of the last listing; asking the server on every update would put a round
        // trip into each repaint of a menu or tool bar.
        Action->setEnabled(c && !FCurrentDir.empty() && FCurrentDir != "/");
    if (FViewMenu) FViewMenu->menuAction()->setEnabled(c);
    if (FOrderMenu) FOrderMenu->menuAction()->setEnabled(c);
}

void TQvVisualFTP::UpdateActions() {
    for (QAction* a : Actions())
        if (a) ActionListUpdate(a);
    CancelAction->setEnabled(FCallDepth > 0);
}

void TQvVisualFTP::ExecuteAction(QAction* Action) {
    ActionListUpdate(Action);
    if (Action->isEnabled()) Action->trigger();
}

void TQvVisualFTP::SelectionChanged() {
    FListView->UpdateSelectionState();
    UpdateActions();
}

void TQvVisualFTP::ListKeyUp(int Key) {
    if (!Connected() || FBusy || FCallDepth > 0) return;
    switch (Key) {
    case Qt::Key_Delete:
        if (FtpClientPrivileges & cpAllowDelete) DeleteSelected();
        break;
    case Qt::Key_F2:
        RenameSelected();
        break;
    case Qt::Key_F5:
        RefreshList();
        break;
    case Qt::Key_Backspace:
        if (!FCurrentDir.empty() && FCurrentDir != "/") ChangeDirUp();
        break;
    default:
        break;
    }
}

void TQvVisualFTP::DirectoryKeyUp(int Key) {
    if (!Connected() || FCallDepth > 0) return;
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        const std::string dir = FDirectoryPanel->GetDirectory();
        if (!dir.empty()) ChangeDir(dir);
    } else if (Key == Qt::Key_Up) {
        ChangeDirUp();
    }
}

} // namespace quillon
