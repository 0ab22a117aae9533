/*
 * Filters log messages and hands the rest to the OnLog handler.
 */
#include "session/FtpLogger.h"

namespace quillon {

void TLogger::Log(TLogLevel Level, const std::string& Message) {
    if (Level < LogLevel || FDestroying || !OnLog || !FOwner) return;
    OnLog(FOwner, Level, Message);
}

} // namespace quillon
