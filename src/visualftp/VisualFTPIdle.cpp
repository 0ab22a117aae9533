/*
 * Keeps an idle connection alive, restores one the server has closed, and applies the hidden files
 * setting and permission changes. Run calls ReviveIdleConnection before the body of an outermost
 * command and UserActivity after it. UserActivity sets the due time and starts or stops the timer;
 * KeepAliveTick sends a command once that time has come and picks the next. FLastActivityMs moves
 * only with the user's activity, so keep-alives cannot prolong themselves without end.
 */
#include "visualftp/PermissionsDialog.h"
#include "visualftp/VisualFTPInternal.h"

#include "session/FtpPermissions.h"

#include <random>

namespace quillon {

// ---- The idle connection ----

std::uint64_t TQvVisualFTP::KeepAliveNow() const {
    return KeepAliveClock ? KeepAliveClock() : nowMs();
}

// Ignored while a keep-alive is being sent, so events handled during that wait do not count as the
// user's activity.
void TQvVisualFTP::UserActivity() {
    if (FInKeepAlive) return;
    FLastCommandMs = FLastActivityMs = KeepAliveNow();
    FNextKeepAliveMs = FLastCommandMs + std::uint64_t(KeepAliveTiming.Idle.count());
    const bool on = KeepAlive && Connected();
    if (on && !FKeepAliveTimer->isActive()) {
        // Often enough to hit each due time within a fraction of the shortest interval.
        const auto shortest = std::min(KeepAliveTiming.Idle, KeepAliveTiming.MinInterval);
        // A quarter of the shorter interval, kept within 10 to 1000 ms: 60,000 ms gives 15,000 and
        // is cut to 1000, while 20 ms gives 5 and is raised to 10.
        FKeepAliveTimer->start(int(std::clamp<std::int64_t>(shortest.count() / 4, 10, 1000)));
    } else if (!on) {
        FKeepAliveTimer->stop();
    }
}

void TQvVisualFTP::KeepAliveTick() {
    if (!KeepAlive || !Connected()) {
        FKeepAliveTimer->stop();
        return;
    }
    // Never inside a command, a transfer or the event processing of one.
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    // The timer keeps running, so a later tick tries again.
    if (!admitted || FBusy || FFtpConnection->Client().TransferInProgress()) return;
    const std::uint64_t now = KeepAliveNow();
    if (now - FLastActivityMs >= std::uint64_t(KeepAliveTiming.StopAfter.count())) {
        FLogger->Info("No keep-alive after " +
                      std::to_string(KeepAliveTiming.StopAfter.count() / 60'000) +
                      " minutes without activity: the server may close the connection.");
        // Not final: the next UserActivity starts the timer again if the connection is still
        // there.
        FKeepAliveTimer->stop();
        return;
    }
    if (now < FNextKeepAliveMs) return;
    // Some servers count only commands that do something as activity: NOOP by turns with PWD
    // and TYPE.
    static const char* const rotation[] = {"NOOP", "PWD", "NOOP", "TYPE"};
    std::string command = rotation[FKeepAlivesSent % 4];
    // Repeats the type already in use, so the keep-alive does not change how files are
    // transferred.
    if (command == "TYPE") command = FFtpConnection->Client().Binary() ? "TYPE I" : "TYPE A";
    FInKeepAlive = true;
    {
        // Uses TNetworkCall directly instead of Run: a failed keep-alive must not reconnect, show
        // an error or count as activity.
        TNetworkCall call(*this, *admitted);
        try {
            FFtp->SendCommand(command);
        } catch (const std::exception& e) {
            // The next command of the user finds out and connects again.
            FLogger->Debug(std::string("Keep-alive failed: ") + e.what());
        }
    }
    FInKeepAlive = false;
    // Counts failed attempts too, so the rotation moves on either way.
    ++FKeepAlivesSent;
    static std::minstd_rand random{std::random_device{}()};
    const auto low = std::uint64_t(KeepAliveTiming.MinInterval.count());
    // The distribution needs low <= high. With a minimum of 30,000 and a maximum of 20,000, both
    // ends become 30,000.
    const auto high = std::max(low, std::uint64_t(KeepAliveTiming.MaxInterval.count()));
    // Read again after the send, so the next interval starts when the command has finished.
    FLastCommandMs = KeepAliveNow();
    FNextKeepAliveMs =
        FLastCommandMs + std::uniform_int_distribution<std::uint64_t>(low, high)(random);
}

// Throws if the reconnect fails, which keeps Run from starting the command's body on a dead
// connection.
void TQvVisualFTP::ReviveIdleConnection() {
    // Only a connection the window shows a folder of; a connect has its own failures.
    if (FCurrentDir.empty() || FInKeepAlive || !FFtp->IdleConnectionLost()) return;
    const std::string folder = FCurrentDir;
    FLogger->Info("The server closed the idle connection; connecting again.");
    FFtp->Disconnect(false);
    try {
        FFtp->Connect();
        // A new login need not start in the folder on show, so change back to it. "?" is the mark
        // Connect sets before the first listing, not a path.
        if (!folder.empty() && folder != "?") FFtp->SendCwd(folder);
    } catch (const std::exception& e) {
        // The window tells why the connection is gone from the session's failure.
        FFtpConnection->SetLastFailure(DescribeFailure(e));
        throw;
    }
    FLogger->Info("Reconnected to " + FFtpConnection->Client().Host() +
                  " after the server closed the idle connection");
}

// ---- Hidden files ----

bool TQvVisualFTP::ShowHiddenFiles() const {
    return FListView->ShowHiddenFiles;
}

// The list view holds the setting and Connect passes it to the client, so a change made while
// disconnected still counts at the next login.
void TQvVisualFTP::SetShowHiddenFiles(bool Value) {
    ShowHiddenFilesAction->setChecked(Value);
    if (FListView->ShowHiddenFiles == Value) return;
    FListView->ShowHiddenFiles = Value;
    FFtpConnection->Client().SetListHiddenFiles(Value);
    // During a running call no listing is started; the new setting then shows with a later
    // refresh.
    if (Connected() && FGuard.Idle()) RefreshList();
}

// ---- Permissions ----

void TQvVisualFTP::ChangePermissionsSelected() {
    // Granted before the dialog opens; if another call starts while it is open, Run finds the
    // admission no longer held and changes nothing.
    const auto admitted = FGuard.Admit(TCallPolicy::RefusedWhileBusy);
    if (!admitted || !Connected()) return;
    std::vector<std::string> folders, files;
    // Stays empty when no selected row shows readable permissions, and the dialog is then given no
    // mode.
    std::optional<int> mode;
    QStringList names;
    for (int row : FListView->SelectedRows()) {
        const TExtraFileData& data = FListView->Data(row);
        if (IsParentLink(data)) continue;
        const std::string name = FListView->Caption(row);
        (data.IsDirectory && !data.IsLink ? folders : files).push_back(name);
        names << FListView->DisplayName(name);
        // The first one's, when the listing shows it.
        if (!mode) mode = PermissionModeOfText(data.Permissions);
    }
    if (folders.empty() && files.empty()) return;
    TPermissionsDialog dialog(names.join(QStringLiteral(", ")), mode, !folders.empty(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const int chosen = dialog.Mode();
    const bool inside = dialog.Recursive();
    Run(*admitted, [&] {
        BusyScope busy(*this);
        std::vector<std::string> refused;
        std::string reply;
        auto change = [&](const std::string& Name) {
            if (!FFtpConnection->ChangePermissions(Name, chosen)) {
                refused.push_back(Name);
                if (reply.empty()) reply = replyText(FFtp->LastReply());
            }
        };
        // Each file gets its own command, and a refusal does not stop the rest.
        for (const auto& name : files)
            change(name);
        if (inside && !folders.empty()) {
            TFtpFileCollector collector(FFtpConnection.get(), FLogger);
            // A link is changed, never the folder it points to.
            collector.SetFollowLinks(false);
            {
                const ListingScope listing(FListing);
                // A failed walk ends the body here, after the selected files have had their
                // commands and before the refresh below.
                if (!collector.Collect(folders, {})) raiseFailure(FFtpConnection->LastFailure());
            }
            TFtpPermissionChanger changer;
            changer.SetConnection(FFtpConnection);
            changer.SetFilesProgress(FFilesProgress);
            if (!changer.ChangePermissions(collector, chosen)) {
                for (const auto& path : changer.Refused())
                    refused.push_back(path);
                if (reply.empty()) reply = replyText(FFtp->LastReply());
            }
        } else {
            for (const auto& name : folders)
                change(name);
        }
        if (!refused.empty()) {
            ReportError("The server did not change the permissions of \"" + refused.front() + "\"" +
                        (refused.size() > 1 ? " and " + std::to_string(refused.size() - 1) + " more"
                                            : std::string()) +
                        ": " + reply);
        } else {
            SetStatusText(tr("Permissions set to %1.")
                              .arg(QString::fromStdString(FormatPermissionMode(chosen))));
        }
        // Also after refusals, since other entries may have been changed.
        RefreshList();
    });
}

} // namespace quillon
