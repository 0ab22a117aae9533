#include "cli/FtpRun.h"

#include "cli/ParseListing.h"
#include "ftplist/IdFTPListTypes.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

#include <charconv>
#include <map>
#include <ostream>

namespace quillon::cli {

FtpLogin ChooseLogin(const FtpCommandLine& Options, const char* EnvPassword,
                     const PasswordPrompt& Prompt) {
    const FtpUrl& url = Options.Url;
    const std::string user = !Options.User.empty() ? Options.User : url.User;
    if (user.empty() || user == "anonymous" || user == "ftp")
        return {user.empty() ? "anonymous" : user, EnvPassword ? EnvPassword : "quillon@"};
    if (EnvPassword) return {user, EnvPassword};
    if (Options.StoredPassword) return {user, *Options.StoredPassword};
    // Not a usage error: the command is right, the store is not.
    if (!Options.StoredPasswordProblem.empty())
        throw Failure(Options.StoredPasswordProblem +
                      " (give the password with QUILLON_PASSWORD, or restore the key file)");
    const auto typed =
        Prompt
            ? Prompt("Password for " + EscapeControls(user) + "@" + EscapeControls(url.Host) + ": ")
            : std::nullopt;
    if (!typed)
        throw UsageError("no password for " + user + ": set QUILLON_PASSWORD or run on a terminal");
    return {user, *typed};
}

namespace {

using Handler = int (FtpCommandHandlers::*)();

// Built on first use. The map is sorted, so FtpCommandWords returns the words in alphabetical
// order.
const std::map<std::string, Handler, std::less<>>& handlers() {
    static const std::map<std::string, Handler, std::less<>> table{
        {"ls", &FtpCommandHandlers::List},           {"pwd", &FtpCommandHandlers::Pwd},
        {"get", &FtpCommandHandlers::Get},           {"put", &FtpCommandHandlers::Put},
        {"mkdir", &FtpCommandHandlers::MakeDir},     {"rmdir", &FtpCommandHandlers::RemoveDir},
        {"rm", &FtpCommandHandlers::Remove},         {"mv", &FtpCommandHandlers::Rename},
        {"download", &FtpCommandHandlers::Download}, {"upload", &FtpCommandHandlers::Upload},
        {"delete", &FtpCommandHandlers::Delete},     {"verify", &FtpCommandHandlers::Verify},
        {"features", &FtpCommandHandlers::Features}, {"chmod", &FtpCommandHandlers::Chmod}};
    return table;
}

// Appends Text padded with blanks to Width, on the left or the right.
void appendPadded(std::string& Out, std::string_view Text, std::size_t Width, bool Right) {
    const std::size_t pad = Text.size() < Width ? Width - Text.size() : 0;
    if (Right) Out.append(pad, ' ');
    Out += Text;
    if (!Right) Out.append(pad, ' ');
}

} // namespace

std::vector<std::string> FtpCommandWords() {
    std::vector<std::string> words;
    for (const auto& [word, handler] : handlers())
        words.push_back(word);
    return words;
}

int DispatchFtpCommand(const std::string& Command, FtpCommandHandlers& Handlers) {
    const auto it = handlers().find(Command);
    if (it == handlers().end()) throw UsageError("unknown command '" + Command + "'");
    return (Handlers.*(it->second))();
}

// Written by hand: a listing of 100,000 entries spent longer formatting than parsing.
void AppendListingLine(std::string& Out, const TIdFTPListItem& Item, std::string_view FormatId) {
    appendPadded(Out, EntryKindName(Item.EntryKind), 11, false);
    Out += ' ';
    char size[24] = "-";
    std::size_t sizeLength = 1;
    if (EntryHasSize(Item, FormatId))
        sizeLength = std::size_t(std::to_chars(size, size + sizeof size, Item.ByteSize).ptr - size);
    const std::string_view sizeText(size, sizeLength);
    appendPadded(Out, sizeText, 14, true);
    Out += "  ";
    std::string_view date = "-";
    std::string stamp;
    if (EntryHasModifiedTime(Item, FormatId)) {
        stamp = FormatIsoDateTime(Item.ModifiedTime);
        if (stamp.size() > 10) stamp[10] = ' ';
        date = std::string_view(stamp).substr(0, 16);
    }
    appendPadded(Out, date, 16, false);
    Out += "  ";
    AppendEscapedControls(Out, Item.EntryName());
}

// UsageError is caught ahead of the general handler, which would otherwise return 1 and leave out
// the hint.
int RunReportingFailure(std::ostream& Err, const std::function<int()>& Body) {
    try {
        return Body();
    } catch (const UsageError& e) {
        Err << "quillon-cli: " << OneLine(e.what()) << "\n" << UsageHint;
        return 2;
    } catch (const std::exception& e) {
        Err << "quillon-cli: " << OneLine(e.what()) << "\n";
        return 1;
    }
}

} // namespace quillon::cli
