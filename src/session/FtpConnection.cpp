#include "session/FtpConnection.h"

#include "ftp/IdFTP.h"
#include "platform/Text.h"
#include "session/FtpLogger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

std::string joinedText(const TIdReply& Reply) {
    std::string text;
    for (std::size_t i = 0; i < Reply.Text.size(); ++i) {
        if (i > 0) text += '\n';
        text += Reply.Text[i];
    }
    return Trim(text);
}

std::string folderOf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

// A regular file, a link or anything else that is not a folder counts as present.
bool localFileExists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

[[noreturn]] void raiseOSError(const std::string& What, const std::string& Path, int Error) {
    throw EOSError(What + " \"" + Path + "\". " + std::strerror(Error));
}

// A new empty file beside Target with the permissions a plain create would give.
std::string createTemporaryBeside(const std::string& Target) {
    std::string name = folderOf(Target) + "/.quillon-part-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) raiseOSError("Cannot create file", Target, errno);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return name;
}

} // namespace

void RetrieveToFileAtomically(TIdFTP& Ftp, const std::string& RemoteFile,
                              const std::string& LocalFile) {
    const std::string temporary = createTemporaryBeside(LocalFile);
    try {
        {
            TFileStream stream(temporary, TFileStream::fmOpenWrite);
            Ftp.Retrieve(RemoteFile, stream, false);
        }
        if (std::rename(temporary.c_str(), LocalFile.c_str()) != 0)
            raiseOSError("Cannot rename file to", LocalFile, errno);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}

void TFtpConnection::Info(const std::string& Message) {
    if (FLogger) FLogger->Info(Message);
}

bool TFtpConnection::Connect(const std::string& StartDir) {
    if (!FFtp) return false;
    try {
        FFtp->Connect();
        Info(FFtp->GreetingReply().Code() + " " + joinedText(FFtp->GreetingReply()));
        Info(FFtp->LoginReply().Code() + " " + joinedText(FFtp->LoginReply()));
        if (!StartDir.empty()) ChangeDirectory(StartDir);
        return true;
    } catch (const EIdConnClosedGracefully&) {
        return false;
    } catch (const std::exception& e) {
        if (FLogger) FLogger->Error(e.what());
        return false;
    }
}

bool TFtpConnection::Connected() const {
    if (!FFtp) return false;
    try {
        return FFtp->Connected();
    } catch (const std::exception&) {
        return false;
    }
}

void TFtpConnection::Disconnect() {
    if (!Connected()) return;
    try {
        FFtp->Disconnect();
    } catch (const std::exception& e) {
        if (FLogger) FLogger->Warn(e.what());
    }
}

bool TFtpConnection::CanVerify() const {
    return FFtp && FFtp->HasVerifyCommand();
}

template <typename Command> bool TFtpConnection::RunCommand(Command&& Run) {
    if (!FFtp) return false;
    try {
        Run(*FFtp);
        return true;
    } catch (const std::exception& e) {
        LogFailure(e);
        return false;
    }
}

bool TFtpConnection::ChangeDirectory(const std::string& Dir) {
    Info(Dir == ".." ? std::string("Returning to parent directory")
                     : "Setting working directory to " + Dir);
    return RunCommand([&](TIdFTP& ftp) { ftp.SendCwd(Dir); });
}

std::string TFtpConnection::GetWorkingDirectory() {
    return FFtp ? FFtp->QueryPwd() : std::string();
}

void TFtpConnection::AbortTransfer() {
    if (!Connected()) return;
    Info("Trying to abort current transfer...");
    Info("Ready.");
}

void TFtpConnection::VerifyTransfer(const std::string& LocalFile, const std::string& RemoteFile) {
    if (!CanVerify()) return;
    Info("Verifying transfer integrity ...");
    if (FFtp->VerifyRemoteFile(LocalFile, RemoteFile, 0, 0))
        Info("Transfer integrity verification successful!");
    else if (FLogger)
        FLogger->Warn("Transfer integrity verification FAILED!");
}

bool TFtpConnection::PutFile(const std::string& LocalFile, const std::string& RemoteFile) {
    return RunCommand([&](TIdFTP& ftp) {
        ftp.Store(LocalFile, RemoteFile, false);
        VerifyTransfer(LocalFile, RemoteFile);
    });
}

bool TFtpConnection::GetFile(const std::string& RemoteFile, const std::string& LocalFile) {
    Info("Get " + RemoteFile);
    Info("-> " + LocalFile);
    if (localFileExists(LocalFile)) {
        Info("Skipping \"" + RemoteFile + "\" (file already exists)");
        return true;
    }
    return RunCommand([&](TIdFTP& ftp) {
        RetrieveToFileAtomically(ftp, RemoteFile, LocalFile);
        VerifyTransfer(LocalFile, RemoteFile);
    });
}

bool TFtpConnection::RemoveFile(const std::string& RemoteFile) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendDele(RemoteFile); });
}

bool TFtpConnection::MakeDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendMkd(Dir); });
}

bool TFtpConnection::RemoveDirectory(const std::string& Dir) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendRmd(Dir); });
}

bool TFtpConnection::RenameItem(const std::string& OldName, const std::string& NewName) {
    return RunCommand([&](TIdFTP& ftp) { ftp.SendRename(OldName, NewName); });
}

void TFtpConnection::LogLastReply() {
    if (!FFtp) return;
    const std::string text = joinedText(FFtp->LastReply());
    if (!text.empty()) Info(text);
}

void TFtpConnection::LogFailure(const std::exception& Error) {
    LogLastReply();
    // A local file error or a dropped connection says nothing through the last reply, which
    // then still holds an earlier success.
    if (!dynamic_cast<const EIdReplyRFCError*>(&Error) && FLogger) FLogger->Error(Error.what());
}

} // namespace quillon
