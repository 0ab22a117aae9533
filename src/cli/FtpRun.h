#pragma once

#include "cli/FtpArguments.h"

#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {
class TIdFTPListItem;
}

namespace quillon::cli {

// The steps of one ftp:// command line, each on its own so that it can be tried without a
// server: who logs in, which handler a command word runs, how a line of `ls` reads, and what the
// process exits with.

// Who logs in, and with which password.
struct FtpLogin {
    std::string Username;
    std::string Password;
};

// Asks for a password on the terminal; nullopt without one.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& Prompt)>;

// The user of --user, else of the address; none, "anonymous" or "ftp" log in anonymously with
// EnvPassword or "quillon@", never asking. Another user's password: EnvPassword
// (QUILLON_PASSWORD), else the stored site's, else Prompt's answer; UsageError when none of these
// gives one, Failure when the stored site's password does not open (asking would hide that).
// EnvPassword: null when unset.
FtpLogin ChooseLogin(const FtpCommandLine& Options, const char* EnvPassword,
                     const PasswordPrompt& Prompt);

// What each command word runs; the exit code of the command.
class FtpCommandHandlers {
  public:
    virtual ~FtpCommandHandlers() = default;
    virtual int List() = 0;
    virtual int Pwd() = 0;
    virtual int Get() = 0;
    virtual int Put() = 0;
    virtual int MakeDir() = 0;
    virtual int RemoveDir() = 0;
    virtual int Remove() = 0;
    virtual int Rename() = 0;
    virtual int Download() = 0;
    virtual int Upload() = 0;
    virtual int Delete() = 0;
    virtual int Verify() = 0;
    virtual int Features() = 0;
    virtual int Chmod() = 0;
};

// The command words that have a handler, in no particular order.
std::vector<std::string> FtpCommandWords();

// Runs the handler of Command; UsageError for a word that names none.
int DispatchFtpCommand(const std::string& Command, FtpCommandHandlers& Handlers);

// One line of `ls`, without its newline: kind, size, modification time to the minute, name.
void AppendListingLine(std::string& Out, const TIdFTPListItem& Item, std::string_view FormatId);

// Runs Body and tells how the process ends: Body's code, or after an exception its message on
// one line to Err and 2 for a UsageError (with UsageHint), 1 for any other failure.
int RunReportingFailure(std::ostream& Err, const std::function<int()>& Body);

} // namespace quillon::cli
