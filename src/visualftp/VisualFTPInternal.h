#pragma once

// Pieces the component's source files share; not part of its interface.

#include "visualftp/VisualFTP.h"

#include "ftp/IdFTP.h"
#include "ftplist/IdFTPListUtils.h"
#include "platform/Exceptions.h"
#include "session/FtpBatchProcessing.h"
#include "session/FtpConnection.h"
#include "session/FtpExtraFileData.h"
#include "visualftp/FtpGuiParts.h"
#include "visualftp/FtpListView.h"
#include "widgets/Text.h"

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

namespace quillon::visualftp_detail {

std::string replyText(const TIdReply& Reply);
std::string groupedNumber(std::int64_t Value);
// A remote name as a local file name for the save dialog: the server chose it, so it must not
// name another folder or hide characters.
std::string safeLocalName(const std::string& Name);
bool localFileExists(const std::string& Path);

inline QString qs(const std::string& Text) {
    return ToQString(Text);
}

inline std::uint64_t nowMs() {
    return MonotonicTickCount();
}

} // namespace quillon::visualftp_detail

namespace quillon {

using namespace visualftp_detail;

// The session of the component: a cancel by the user ends a batch at its next item, so the
// connection stays open and the batch stops cleanly.
class TComponentConnection : public TFtpConnection {
  public:
    explicit TComponentConnection(const TNetworkCallGuard& Guard) : FGuard(Guard) {}
    TFileTransferOutcome Transfer(const TFileTransferRequest& Request,
                                  const TFileTransferContext& Context) override {
        if (Cancelled()) return FailedTransfer({TFtpFailure::fkCancelled, 0, "Cancelled."});
        if (Request.Direction == TTransferDirection::Download && BeforeGet)
            BeforeGet(Request.Remote);
        return TFtpConnection::Transfer(Request, Context);
    }
    // Runs before each download, so the file's gauge can learn its size.
    std::function<void(const std::string& RemoteFile)> BeforeGet;
    bool RemoveFile(const std::string& RemoteFile) override {
        return !Cancelled() && TFtpConnection::RemoveFile(RemoteFile);
    }
    bool RemoveDirectory(const std::string& Dir) override {
        return !Cancelled() && TFtpConnection::RemoveDirectory(Dir);
    }
    bool MakeDirectory(const std::string& Dir) override {
        return !Cancelled() && TFtpConnection::MakeDirectory(Dir);
    }

  private:
    bool Cancelled() const { return FGuard.CancelRequested(); }
    const TNetworkCallGuard& FGuard;
};

// One network call of the component: while the outermost one runs, every network wait of this
// thread processes the GUI's events through the component's hook.
class TQvVisualFTP::TNetworkCall {
  public:
    TNetworkCall(TQvVisualFTP& Component, const TNetworkCallGuard::TAdmission& Admission)
        : FComponent(Component), FCall(Component.FGuard, Admission) {
        if (FCall.Outermost()) {
            FPrevious = SetNetworkWaitHook([this] { FComponent.WaitHook(); });
            FComponent.UpdateActions();
        }
    }
    ~TNetworkCall() {
        if (FCall.Outermost()) SetNetworkWaitHook(std::move(FPrevious));
    }
    TNetworkCall(const TNetworkCall&) = delete;
    TNetworkCall& operator=(const TNetworkCall&) = delete;

  private:
    TQvVisualFTP& FComponent;
    TNetworkCallGuard::TCall FCall;
    TIdWaitHook FPrevious;
};

// Ends a call whose walk the session could not finish as the client's error would: a cancel
// as cancelled, anything else reported with its reason.
[[noreturn]] inline void raiseFailure(const TFtpFailure& Failure) {
    if (Failure.Kind == TFtpFailure::fkCancelled) throw EIdOperationCancelled(Failure.Text);
    throw std::runtime_error(Failure.Text);
}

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

template <typename Command>
bool TQvVisualFTP::Run(const TNetworkCallGuard::TAdmission& Admission, Command&& Body) {
    // Granted before a dialog, perhaps: a call that started meanwhile goes first.
    if (!FGuard.Holds(Admission)) return false;
    if (Admission.Nested()) {
        Body();
        return true;
    }
    bool ok = true;
    {
        TNetworkCall call(*this, Admission);
        try {
            ReviveIdleConnection();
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
    UserActivity();
    AfterNetworkCall();
    return ok;
}

} // namespace quillon
