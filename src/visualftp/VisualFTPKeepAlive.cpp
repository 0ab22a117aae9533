// The idle connection: the keep-alive and the reconnect after the server closed it.

#include "visualftp/VisualFTPInternal.h"

#include <random>

namespace quillon {

std::uint64_t TQvVisualFTP::KeepAliveNow() const {
    return KeepAliveClock ? KeepAliveClock() : nowMs();
}

void TQvVisualFTP::UserActivity() {
    if (FInKeepAlive) return;
    FLastCommandMs = FLastActivityMs = KeepAliveNow();
    FNextKeepAliveMs = FLastCommandMs + std::uint64_t(KeepAliveTiming.Idle.count());
    const bool on = KeepAlive && Connected();
    if (on && !FKeepAliveTimer->isActive()) {
        // Often enough to hit each due time within a fraction of the shortest interval.
        const auto shortest = std::min(KeepAliveTiming.Idle, KeepAliveTiming.MinInterval);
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
    if (!admitted || FBusy || FFtpConnection->Client().TransferInProgress()) return;
    const std::uint64_t now = KeepAliveNow();
    if (now - FLastActivityMs >= std::uint64_t(KeepAliveTiming.StopAfter.count())) {
        FLogger->Info("No keep-alive after " +
                      std::to_string(KeepAliveTiming.StopAfter.count() / 60'000) +
                      " minutes without activity: the server may close the connection.");
        FKeepAliveTimer->stop();
        return;
    }
    if (now < FNextKeepAliveMs) return;
    // Some servers count only commands that do something as activity: NOOP by turns with PWD
    // and TYPE.
    static const char* const rotation[] = {"NOOP", "PWD", "NOOP", "TYPE"};
    std::string command = rotation[FKeepAlivesSent % 4];
    if (command == "TYPE") command = FFtpConnection->Client().Binary() ? "TYPE I" : "TYPE A";
    FInKeepAlive = true;
    {
        TNetworkCall call(*this, *admitted);
        try {
            FFtp->SendCommand(command);
        } catch (const std::exception& e) {
            // The next command of the user finds out and connects again.
            FLogger->Debug(std::string("Keep-alive failed: ") + e.what());
        }
    }
    FInKeepAlive = false;
    ++FKeepAlivesSent;
    static std::minstd_rand random{std::random_device{}()};
    const auto low = std::uint64_t(KeepAliveTiming.MinInterval.count());
    const auto high = std::max(low, std::uint64_t(KeepAliveTiming.MaxInterval.count()));
    FLastCommandMs = KeepAliveNow();
    FNextKeepAliveMs =
        FLastCommandMs + std::uniform_int_distribution<std::uint64_t>(low, high)(random);
}

void TQvVisualFTP::ReviveIdleConnection() {
    // Only a connection the window shows a folder of; a connect has its own failures.
    if (FCurrentDir.empty() || FInKeepAlive || !FFtp->IdleConnectionLost()) return;
    const std::string folder = FCurrentDir;
    FLogger->Info("The server closed the idle connection; connecting again.");
    FFtp->Disconnect(false);
    try {
        FFtp->Connect();
        if (!folder.empty() && folder != "?") FFtp->SendCwd(folder);
    } catch (const std::exception& e) {
        // The window tells why the connection is gone from the session's failure.
        FFtpConnection->SetLastFailure(DescribeFailure(e));
        throw;
    }
    FLogger->Info("Reconnected to " + FFtpConnection->Client().Host() +
                  " after the server closed the idle connection");
}

} // namespace quillon
