// Connecting and disconnecting, and the settings of the connection (transfer type, proxy).

#include "visualftp/VisualFTPInternal.h"

namespace quillon {

bool TQvVisualFTP::Connected() const {
    return FFtpConnection && FFtpConnection->Connected();
}

bool TQvVisualFTP::Connect() {
    // A new connect during a running call: cancel it, then connect once it has returned.
    const auto admitted = FGuard.Admit(TCallPolicy::CancelsRunningCall, drConnect | drDisconnect);
    if (!admitted) return false;
    if (!FLoaded) Loaded();
    if (Connected()) Disconnect();
    FAnswers->ForgetAll(); // "the rest of this session" ends with it
    // So does the server's connection limit its refusals taught.
    FConnectionLimit = std::make_shared<TFtpConnectionLimit>();
    FDownloader->SetConnectionLimit(FConnectionLimit);
    FUploader->SetConnectionLimit(FConnectionLimit);
    // An attempt that ends before the session is asked leaves no failure of an earlier one.
    FFtpConnection->SetLastFailure({});
    ISessionClient& client = FFtpConnection->Client();
    if (client.Host().empty()) throw EIdException("IdFTP.Host must be specified");
    if (client.UserName().empty()) throw EIdException("IdFTP.Username must be specified");
    if (client.Password().empty()) {
        if (!FtpOptionsBehaviour.ShowPasswordDialog)
            throw EIdException("IdFTP.Password must be specified");
        std::string password;
        if (!InputBox || !InputBox("Login to " + client.Host(), "Password for " + client.UserName(),
                                   password, true))
            return false;
        client.SetPassword(password);
    }
    client.NameClientIfUnnamed("TQvVisualFTP", FtpVersion(), "Linux");
    FLogger->Info("Connecting to " + client.Host() + " as " + client.UserName());
    SetStatusText(tr("Connecting to %1 ...").arg(qs(client.Host())));
    bool connected = false;
    Run(*admitted, [&] {
        {
            BusyScope busy(*this);
            connected = FFtpConnection->Connect(FtpRemoteDir);
        }
        if (!connected || FGuard.Abandoned()) {
            connected = false;
            if (!FGuard.Abandoned()) ReportError("Could not connect to " + client.Host());
            FFtp->Disconnect(false);
            SetStatusText(tr("Not connected."));
            return;
        }
        FLogger->Info("User " + client.UserName() + " connected to " + client.Host());
        LogTransferType();
        FLogger->Info(replyText(FFtp->LoginReply()));
        FFtpConnection->SetNameConversion(false);
        if (FtpOptionsBehaviour.AutoVerifyFile) {
            FLogger->Info(FFtpConnection->CanVerify()
                              ? "Server supports transfer integrity verification."
                              : "Server does not support transfer integrity verification!");
        }
        FCurrentDir.assign(1, '?'); // connected: a later loss of the connection is noticed
        client.SetListHiddenFiles(FListView->ShowHiddenFiles);
        RefreshList();
    });
    connected = connected && Connected();
    // The queue's connections log in as this one did.
    if (connected && UseQueue) OpenQueue();
    if (connected && OnConnect) OnConnect(*this);
    UpdateActions();
    return connected;
}

void TQvVisualFTP::Disconnect() {
    if (FGuard.Admit(TCallPolicy::CancelsRunningCall, drDisconnect)) DoDisconnect(false);
}

void TQvVisualFTP::DoDisconnect(bool Destroying) {
    FLogger->Info("Disconnecting from " + FFtpConnection->Client().Host());
    FFtpConnection->Disconnect();
    FFtp->Disconnect(false); // also a connection the server closed, or half-closed by a cancel
    FCurrentDir.clear();
    if (FQueue) {
        // Its transfers stop with the session; the items wait, paused, for the next one.
        FQueue->PauseAll();
        SaveQueue();
    }
    if (Destroying || FDestroying) return;
    if (FQueue) OpenQueue();
    ClearView();
    FFileProgress->ResetPosition();
    FFilesProgress->ResetPosition();
    FLogger->Info("User " + FFtpConnection->Client().UserName() + " disconnected from " +
                  FFtpConnection->Client().Host());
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
                  (FFtpConnection->Client().Binary() ? "Binary" : "ASCII"));
}

void TQvVisualFTP::SetAsciiTransfer() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    Run(*admitted, [&] { FFtpConnection->Client().SetBinary(false); });
    LogTransferType();
    if (FAsciiItem) FAsciiItem->setChecked(!FFtpConnection->Client().Binary());
}

void TQvVisualFTP::SetBinaryTransfer() {
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted) return;
    Run(*admitted, [&] { FFtpConnection->Client().SetBinary(true); });
    LogTransferType();
    if (FBinaryItem) FBinaryItem->setChecked(FFtpConnection->Client().Binary());
}

void TQvVisualFTP::SetNoProxy() {
    FFtp->Settings.ProxySettings.ProxyType = fpcmNone;
}

} // namespace quillon
