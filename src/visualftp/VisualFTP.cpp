// The component's making and unmaking, its properties, and what Loaded wires once the host has
// set it up: the host's events, the progress gauges and the list's signals.

#include "visualftp/TransferQueueView.h"
#include "visualftp/VisualFTPInternal.h"

namespace quillon {

// Builds the parts in the order they depend on each other: logger, connection and gauges first,
// then the transporters that take them, then the widgets, the default dialogs and the actions.
// Wiring that needs the host's handlers and settings waits for Loaded().
TQvVisualFTP::TQvVisualFTP(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("QvVisualFTP"));
    FOwnLogger = std::make_unique<TLogger>(this);
    FLogger = FOwnLogger.get();
    // LogPaneWriter writes to FLogPanel, which is created further down, so no step before that may
    // log.
    FLogger->OnLog = [this](const void*, TLogLevel Level, const std::string& Message) {
        LogPaneWriter(Level, Message);
    };

    // A call that must unwind (disconnect, close) aborts its transfer first.
    FGuard.OnAbandon = [this] {
        if (FFtpConnection) FFtpConnection->Client().CancelTransfer();
    };
    auto connection = std::make_shared<TComponentConnection>(FGuard);
    connection->BeforeGet = [this](const std::string& RemoteFile) {
        // A negative size leaves the gauge's maximum as it is; 0 counts as a real size.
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
        // With FLastPump at 1000, a call at 1019 does nothing and one at 1020 pumps.
        if (nowMs() - FLastPump >= 20) PumpEvents();
    };

    FUploader = std::make_shared<TFtpFileUploader>();
    FDownloader = std::make_shared<TFtpFileDownloader>();
    // The batches on this connection ask here, and remember where the queue does.
    const auto question = std::make_shared<TExistingQuestion>(
        [this](const TExistingTarget& Target, const std::string&) {
            // A batch finds a free name itself.
            return AskExisting(Target, {});
        });
    // The casts give both pointers one type, which the braced list needs. Upload and download get
    // the same question object, and both are given FAnswers.
    for (TFtpParallelTransporter* batch :
         {static_cast<TFtpParallelTransporter*>(FUploader.get()),
          static_cast<TFtpParallelTransporter*>(FDownloader.get())}) {
        batch->SetExistingQuestion(question);
        batch->SetExistingAnswers(FAnswers);
    }
    FDeleter = std::make_shared<TFtpFileDeleter>();
    for (IFtpFileTransporter* t : {static_cast<IFtpFileTransporter*>(FUploader.get()),
                                   static_cast<IFtpFileTransporter*>(FDownloader.get()),
                                   static_cast<IFtpFileTransporter*>(FDeleter.get())}) {
        // One connection and one pair of gauges serve uploads, downloads and deletes alike, so a
        // change to a gauge affects all three.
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
    // The list is index 0 and the log index 1; the stretch factors, the sizes and handle(1) in
    // Loaded() rely on this order. The list takes any extra height, and 154 and 96 add up to the
    // 250 of the resize below.
    FSplitter->addWidget(FCenterPanel);
    FSplitter->addWidget(FLogPanel);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    FSplitter->setSizes({154, 96});
    layout->addWidget(FSplitter, 1);

    CancelAction = new QAction(tr("Cancel"), this);
    CancelAction->setObjectName(QStringLiteral("CancelAction"));
    CancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape works wherever the focus is in the window, which needs the addAction below. While the
    // action is disabled it does not take the key; the panel's button calls CancelRunning directly
    // and does not depend on that state.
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
        // Value changes only when the user accepts; an accepted empty text still returns true.
        if (ok) Value = text.toStdString();
        return ok;
    };
    SaveDialog = [this](const std::string& FileName, const std::string& Filter) {
        const QString start =
            QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                .filePath(qs(FileName));
        // An empty result means the user cancelled, here and in BrowseForFolder.
        return QFileDialog::getSaveFileName(this, QString(), start, qs(Filter)).toStdString();
    };
    BrowseForFolder = [this](const std::string& Caption) {
        return QFileDialog::getExistingDirectory(this, qs(Caption)).toStdString();
    };
    FtpOptionsBehaviour.ConfirmationBox = [this](const std::string& Message) {
        // No is the default button, so pressing Enter at once refuses, and so does closing the
        // box.
        return QMessageBox::question(
                   this, QApplication::applicationName(), TLogPanel::SafeText(Message),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    FtpOptionsBehaviour.ErrorBox = [this](const std::string& Message) {
        QMessageBox::critical(this, QApplication::applicationName(), TLogPanel::SafeText(Message));
    };

    // Before anything can bind to them: a host wires its buttons and menus to the actions
    // while it builds its own controls, before Loaded().
    BuildActions();
    FKeepAliveTimer = new QTimer(this);
    FKeepAliveTimer->setObjectName(QStringLiteral("KeepAliveTimer"));
    connect(FKeepAliveTimer, &QTimer::timeout, this, [this] { KeepAliveTick(); });
    FQueueBridge = new TQueueBridge(this);
    connect(FQueueBridge, &TQueueBridge::LogLine, this, [this](int Level, const QString& Text) {
        FLogger->Log(TLogLevel(Level), Text.toStdString());
    });

    resize(450, 250);
    // Sets the columns for the unconnected state. Loaded() does it again, since the host may have
    // changed FtpOptionsView by then.
    FListView->SetupColumns(false, FtpOptionsView);
}

// FDestroying goes first, so that lines logged while disconnecting no longer reach the log panel.
// The events are cleared only after the disconnect, and OnLog is cleared because its handler holds
// this, which the logger must not use afterwards.
TQvVisualFTP::~TQvVisualFTP() {
    FDestroying = true;
    if (Connected()) DoDisconnect(true);
    // The client's own clean-up must not reach the widgets being torn down.
    FFtpConnection->Client().SetEvents({});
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

// The host calls this after setting its handlers, options and privileges, which are read here. A
// second call does nothing, so no signal is connected twice.
void TQvVisualFTP::Loaded() {
    if (FLoaded) return;
    FLoaded = true;
    // A handler set by the host is kept; the save dialog is only the fallback.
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

    TSessionEvents events;
    // The conversation with the server, for a host whose logger passes debug lines.
    events.ProtocolLine = [this](bool Sent, const std::string& Line) {
        // The level is tested first, which saves building the text when debug lines are off. A
        // sent NOOP is logged as "> NOOP".
        if (FLogger->LogLevel <= logDebug) FLogger->Debug((Sent ? "> " : "< ") + Line);
    };
    events.TransferBegin = [this](bool Upload, std::int64_t Size) {
        if (FListing > 0) return; // a listing is no file: the gauge shows transfers
        // An upload passes on any size, even 0. A download sets the maximum only inside a guarded
        // call and with a size above 0, so a missing size does not overwrite a maximum that
        // BeforeGet found.
        if (Upload) FFileProgress->SetMaximum(Size);
        // A batch download sets no maximum of its own; without the size the server named the
        // gauge could not move.
        if (!Upload && FGuard.InCall() && Size > 0) FFileProgress->SetMaximum(Size);
        FFileProgress->Start();
        TTransferStatistics stats;
        // The result is dropped; the call gives the gauge a first reading at count 0, once it has
        // been started.
        FFileProgress->GetTransferStatistics(0, stats);
    };
    events.TransferProgress = [this](std::int64_t Count) {
        if (FListing > 0) {
            // A listing leaves the gauge alone, and with it the gauge's ProcessMessages hook, so
            // the pumping is done here with the same limit of 20.
            if (nowMs() - FLastPump >= 20) PumpEvents();
            return;
        }
        FFileProgress->SetPosition(Count);
        TTransferStatistics stats;
        FFileProgress->GetTransferStatistics(Count, stats);
        if (stats.Changed) FLogger->Info(FormatTransferStatistics(stats));
    };
    events.TransferEnd = [this] {
        // Fills the gauge whatever the last count was. The pump after it has no time limit, so the
        // final state need not wait for a later turn.
        if (FListing == 0) FFileProgress->SetPosition(FFileProgress->GetMaximum());
        PumpEvents();
    };
    FFtpConnection->Client().SetEvents(std::move(events));

    ApplyActionSettings();

    FListView->SetReadOnly(!(FtpClientPrivileges & cpAllowRename));
    connect(FListView, &TFtpListView::CaptionEdited, this,
            [this](int Row, const QString& Text) { RenameOnEdit(Row, Text); });
    connect(FListView, &TFtpListView::ItemDoubleClicked, this, [this](int Row) {
        if (Row >= 0 && Row < FListView->Count()) {
            // OpenSelected works on the selection, so the clicked row has to be made the selection
            // first.
            FListView->SelectRow(Row);
            OpenSelected();
        }
    });
    connect(FListView, &TFtpListView::ContextMenuRequested, this, [this](const QPoint& At) {
        if (FContextMenu) FContextMenu->popup(At);
    });
    connect(FListView, &TFtpListView::FilesDropped, this, [this](const QStringList& Paths) {
        // Tested at each drop, since the connection and the busy state can change after Loaded();
        // a refused drop is ignored without a message.
        if (!FDropsAllowed || FBusy || !Connected()) return;
        if (!(FtpClientPrivileges & cpAllowUpload)) return;
        std::vector<std::string> paths;
        for (const QString& p : Paths)
            paths.push_back(p.toStdString());
        if (QWidget* w = window()) w->activateWindow();
        UploadFiles(paths);
    });
    // window() returns the component itself when it has no parent, so the filter goes only on a
    // separate top-level window. The component should be in its final window by now, as a second
    // call to Loaded() does not get here.
    if (QWidget* w = window(); w && w != this) {
        FWatchedWindow = w;
        w->installEventFilter(this);
    }
    FListView->SetupColumns(Connected(), FtpOptionsView);
}

} // namespace quillon
