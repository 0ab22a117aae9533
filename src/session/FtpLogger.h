#pragma once

#include <functional>
#include <string>

namespace quillon {

// Ordered by severity.
enum TLogLevel { logDebug, logInfo, logWarn, logError, logFatal };

// (Sender: the logger's owner, level, message).
using TLogEvent =
    std::function<void(const void* Sender, TLogLevel LogLevel, const std::string& LogMessage)>;

// The levelled logger that the session, the batches and the remote browser write to. It takes no
// lock: OnLog runs on the caller's thread.
class TLogger {
  public:
    explicit TLogger(const void* Owner = nullptr) : FOwner(Owner) {}
    ~TLogger() { FDestroying = true; }
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    TLogLevel LogLevel = logInfo;
    TLogEvent OnLog;

    const void* Owner() const { return FOwner; }
    void SetOwner(const void* Owner) { FOwner = Owner; }

    // Dropped below LogLevel, while being destroyed, without OnLog or without an owner.
    void Log(TLogLevel Level, const std::string& Message);
    void Debug(const std::string& Message) { Log(logDebug, Message); }
    void Info(const std::string& Message) { Log(logInfo, Message); }
    void Warn(const std::string& Message) { Log(logWarn, Message); }
    void Error(const std::string& Message) { Log(logError, Message); }

  private:
    const void* FOwner;
    bool FDestroying = false;
};

} // namespace quillon
