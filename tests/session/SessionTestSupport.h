#pragma once

#include "FakeFtpSite.h"

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"
#include "session/FtpLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillon::test {

inline const char* LevelName(TLogLevel Level) {
    switch (Level) {
    case logDebug:
        return "DEBUG";
    case logInfo:
        return "INFO";
    case logWarn:
        return "WARN";
    case logError:
        return "ERROR";
    case logFatal:
        return "FATAL";
    }
    return "?";
}

// A temporary folder removed with the object.
class TempFolder {
  public:
    TempFolder() {
        // The process id keeps test programs that run side by side apart, and the counter does so
        // for folders within one process. A folder left by an earlier process with the same id is
        // cleared first.
        static int counter = 0;
        FPath = std::filesystem::temp_directory_path() /
                ("quillon-session-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TempFolder() {
        // The overload with an error_code reports a failed removal there instead of throwing, and
        // an exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Path() const { return FPath.string(); }
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

  private:
    std::filesystem::path FPath;
};

inline std::string ReadLocal(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteLocal(const std::string& Path, const std::string& Data) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Data;
}

// Everything left in a folder, as relative paths ("sub/" for folders), sorted.
inline std::vector<std::string> LocalTree(const std::string& Root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root)) {
        std::string rel = std::filesystem::relative(e.path(), Root).string();
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    // The iterator's order is unspecified, so without sorting a test could not compare the list
    // with a fixed one.
    std::sort(out.begin(), out.end());
    return out;
}

// How the tests' clients reach a fake site: anonymously, passive, every wait bounded.
inline void AimAtFakeSite(TIdFTPSettings& Settings, int Port) {
    Settings.Host = "127.0.0.1";
    Settings.Port = Port;
    Settings.Username = "anonymous";
    Settings.Password = "guest@";
    Settings.SetPassive(true);
    Settings.ReadTimeout = 5000;
    Settings.ConnectTimeout = 5000;
    Settings.AcceptTimeout = 5000;
}

// A client for the fake site on Port, as the queue's and the pool's factories make them.
inline std::unique_ptr<TIdFTP> FakeSiteClient(int Port) {
    auto ftp = std::make_unique<TIdFTP>();
    AimAtFakeSite(ftp->Settings, Port);
    return ftp;
}

// A client, a logger that records "LEVEL text" lines and a session over a fake site.
class SessionFixture : public ::testing::Test {
  protected:
    SessionFixture() {
        Logger.LogLevel = logDebug;
        Logger.OnLog = [this](const void*, TLogLevel Level, const std::string& Text) {
            Lines.push_back(std::string(LevelName(Level)) + " " + Text);
        };
        AimAtFakeSite(Ftp.Settings, Site.Port());
        Connection = std::make_shared<TFtpConnection>(&Ftp, &Logger);
    }
    ~SessionFixture() override {
        if (Ftp.Connected()) Ftp.Disconnect();
    }

    // Connects and forgets the lines and commands of the login.
    void ConnectQuietly(const std::string& StartDir = {}) {
        ASSERT_TRUE(Connection->Connect(StartDir)) << ::testing::PrintToString(Lines);
        Lines.clear();
    }

    // The commands since the login; the connection is closed first so that all are recorded.
    std::vector<std::string> CommandsSent() {
        if (Ftp.Connected()) Ftp.Disconnect();
        auto all = Site.CommandsAfterLogin();
        if (!all.empty() && all.back() == "QUIT") all.pop_back();
        return all;
    }

    // The order of the fields matters: Logger takes the address of Owner, and Connection those of
    // Ftp and Logger. Members are destroyed in reverse, so Site outlives the client connected to
    // it.
    FakeFtpSite Site;
    int Owner = 0;
    TLogger Logger{&Owner};
    std::vector<std::string> Lines;
    TIdFTP Ftp;
    std::shared_ptr<TFtpConnection> Connection;
    TempFolder Local;
};

} // namespace quillon::test

namespace quillon {

inline void PrintTo(const TFtpFailure& Failure, std::ostream* Out) {
    static const char* const kinds[] = {"none",  "reply",    "dropped",    "cancelled",
                                        "local", "mismatch", "incomplete", "other"};
    *Out << "{" << kinds[Failure.Kind] << ", " << Failure.ReplyCode << ", \"" << Failure.Text
         << "\"}";
}

} // namespace quillon
