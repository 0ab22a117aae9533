#pragma once

#include "session/FtpInterfaces.h"

#include <exception>
#include <string>

namespace quillon {

class TFtpConnection : public IFtpConnection {
  public:
    TFtpConnection() = default;
    TFtpConnection(TIdFTP* Ftp, TLogger* Logger) : FLogger(Logger), FFtp(Ftp) {}

    void SetFtp(TIdFTP* Ftp) override { FFtp = Ftp; }
    TIdFTP* GetFtp() const override { return FFtp; }
    TLogger* GetLogger() const override { return FLogger; }
    void SetLogger(TLogger* Logger) override { FLogger = Logger; }
    // Names are UTF-8 on both sides, so the conversion is the identity either way.
    void SetNameConversion(bool Value) override { FNameConversion = Value; }
    bool GetNameConversion() const override { return FNameConversion; }
    bool Connect(const std::string& StartDir) override;
    bool Connected() const override;
    void Disconnect() override;
    bool CanVerify() const override;
    bool ChangeDirectory(const std::string& Dir) override;
    std::string GetWorkingDirectory() override;
    void AbortTransfer() override;
    bool PutFile(const std::string& LocalFile, const std::string& RemoteFile) override;
    // Skips an existing local file. The data lands in a temporary file beside LocalFile that is
    // renamed when complete, so a broken transfer never leaves a truncated LocalFile behind.
    bool GetFile(const std::string& RemoteFile, const std::string& LocalFile) override;
    bool RemoveFile(const std::string& RemoteFile) override;
    bool MakeDirectory(const std::string& Dir) override;
    bool RemoveDirectory(const std::string& Dir) override;
    bool RenameItem(const std::string& OldName, const std::string& NewName) override;
    void LogLastReply() override;

  private:
    void Info(const std::string& Message);
    void VerifyTransfer(const std::string& LocalFile, const std::string& RemoteFile);
    // The server's last reply and, for failures that are not a server reply, the error itself.
    void LogFailure(const std::exception& Error);
    template <typename Command> bool RunCommand(Command&& Run);

    TLogger* FLogger = nullptr;
    TIdFTP* FFtp = nullptr;
    bool FNameConversion = false;
};

// "Get" a remote file into a temporary file beside LocalFile that is renamed to LocalFile once
// the data is complete; on failure the temporary file is removed and the error raised again.
void RetrieveToFileAtomically(TIdFTP& Ftp, const std::string& RemoteFile,
                              const std::string& LocalFile);

} // namespace quillon
