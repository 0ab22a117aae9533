// The life of a network call: busy state and status, the events processed during its waits, a
// cancel, what follows its end, and the errors and questions it shows.

#include "visualftp/VisualFTPInternal.h"

namespace quillon {

void TQvVisualFTP::PumpEvents() {
    const TNetworkCallGuard::TDispatch dispatch(FGuard);
    if (!dispatch.Entered()) return;
    FLastPump = nowMs();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TQvVisualFTP::WaitHook() {
    PumpEvents();
    if (FGuard.Abandoned()) throw EIdOperationCancelled();
    // A cancel by the user also stops a listing or transfer that starts after it (the next
    // folder of a walk).
    ISessionClient& client = FFtpConnection->Client();
    if (FGuard.CancelRequested() && client.TransferInProgress()) client.CancelTransfer();
}

void TQvVisualFTP::CancelRunning() {
    if (!FGuard.InCall()) return;
    if (FGuard.CancelRequested() && !FFtpConnection->Client().TransferInProgress()) {
        // Pressed again while the server keeps the control connection waiting: only closing the
        // connection ends that wait.
        FLogger->Warn("Cancelled; closing the connection.");
        FGuard.Abandon(drDisconnect);
        return;
    }
    if (!FGuard.CancelRequested()) FLogger->Info("Cancelling ...");
    FGuard.RequestCancel();
    FFtpConnection->Client().CancelTransfer();
}

bool TQvVisualFTP::CheckConnectionLost() {
    if (FFtp->Connected() || FCurrentDir.empty()) return false;
    // The server closed the connection, or a cancel had to: the component follows.
    FLogger->Error("The connection to " + FFtpConnection->Client().Host() + " was closed.");
    DoDisconnect(false);
    return true;
}

void TQvVisualFTP::AfterNetworkCall() {
    SetBusy(false);
    const unsigned requests = FGuard.TakeRequests();
    if (requests & drDisconnect)
        DoDisconnect(false);
    else
        CheckConnectionLost();
    if ((requests & drClose) && FWatchedWindow)
        QTimer::singleShot(0, FWatchedWindow, &QWidget::close);
    if (requests & drDelete) {
        deleteLater();
        return;
    }
    if (requests & drConnect) QTimer::singleShot(0, this, [this] { Connect(); });
    UpdateActions();
}

bool TQvVisualFTP::event(QEvent* Event) {
    // Deleted while a call runs inside its event processing: finish the call first.
    if (Event->type() == QEvent::DeferredDelete &&
        !FGuard.Admit(TCallPolicy::CancelsRunningCall, drDelete | drDisconnect))
        return true;
    return QWidget::event(Event);
}

bool TQvVisualFTP::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FWatchedWindow && Event->type() == QEvent::Close &&
        !FGuard.Admit(TCallPolicy::CancelsRunningCall, drClose | drDisconnect)) {
        Event->ignore();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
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
    // Most texts name a file or carry a server's reply.
    FStatusText = TLogPanel::SafeText(Text.toStdString());
    emit StatusTextChanged(FStatusText);
}

void TQvVisualFTP::ReportError(const std::string& Message) {
    FLogger->Error(Message);
    SetStatusText(qs(Message));
    // A box inside a call processes events as a wait does: what arrives meanwhile is refused.
    const TNetworkCallGuard::TDispatch dispatch(FGuard);
    FtpOptionsBehaviour.ShowError(Message);
}

bool TQvVisualFTP::Confirm(const std::string& Question) {
    const TNetworkCallGuard::TDispatch dispatch(FGuard);
    return FtpOptionsBehaviour.GetConfirmation(Question);
}

} // namespace quillon
