#pragma once

#include "FakeFtpServer.h"
#include "ftp/IdFTP.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::test {

// A client wired to a scripted server, with short timeouts so failures end quickly.
class FtpFixture : public testing::Test {
  protected:
    FakeFtpServer server;
    // Declared before the client: its destructor still logs the QUIT.
    std::vector<std::string> log;
    std::vector<std::pair<TIdStatus, std::string>> statuses;
    TIdFTP ftp;

    FtpFixture() {
        ftp.Settings.Host = "127.0.0.1";
        ftp.Settings.Port = server.Port();
        ftp.Settings.Username = "user";
        ftp.Settings.Password = "secret";
        ftp.Settings.ReadTimeout = 2000;
        ftp.Settings.ConnectTimeout = 2000;
        ftp.Settings.AcceptTimeout = 2000;
        ftp.Settings.SetPassive(true);
        ftp.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection d, const std::string& line) {
            log.push_back((d == ldSent ? "> " : "< ") + line);
        };
        ftp.OnStatus = [this](TIdFTP&, TIdStatus s, const std::string& text) {
            if (s >= ftpTransfer || text == "Connection established")
                statuses.emplace_back(s, text);
        };
    }

    // Disconnects, lets the server finish and checks every command line against the script
    // (plus the QUIT of the disconnect when expectQuit).
    void ExpectScriptFollowed(bool expectQuit = true) {
        ftp.Disconnect();
        server.Finish();
        std::vector<std::string> expected = server.Expected();
        if (expectQuit) expected.push_back("QUIT");
        const std::vector<std::string> received = server.Received();
        bool same = received.size() == expected.size();
        for (std::size_t i = 0; same && i < received.size(); ++i) {
            same = FakeFtpServer::CommandMatches(received[i], expected[i]);
        }
        EXPECT_TRUE(same) << "received:\n"
                          << testing::PrintToString(received) << "\nexpected:\n"
                          << testing::PrintToString(expected);
    }

    bool StatusSeen(TIdStatus s, const std::string& text) const {
        for (const auto& [status, t] : statuses) {
            if (status == s && t == text) return true;
        }
        return false;
    }
};

} // namespace quillon::test
