// SITE CHMOD and LIST -a against the real servers.

#include "RealServers.h"

#include "ftp/IdFTP.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

using namespace quillon;
using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// Holds one running server and one client per test. Members are destroyed in reverse order, so the
// client goes first, while the log text and the server it talks to still exist.
class RealSiteCommands : public testing::TestWithParam<ServerKind> {
  protected:
    void SetUp() override {
        try {
            Server = RealServer::Start(GetParam());
        } catch (const RealServerError& E) {
            // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use
            // Server without a null check. TearDown still runs.
            FAIL() << E.what();
        }
        Client.Settings.Host = Server->Host();
        Client.Settings.Port = Server->Port();
        Client.Settings.Username = Server->User();
        Client.Settings.Password = Server->Password();
        Client.Settings.ReadTimeout = 30000;
        Client.Settings.SetPassive(true);
        Client.OnLogLine = [this](TIdFTP&, TIdFTPLogDirection Direction, const std::string& Line) {
            Transcript += (Direction == ldSent ? "> " : "< ") + Line + "\n";
        };
    }
    void TearDown() override {
        // Server is null here when the start failed, and that failure already carries its own
        // message.
        if (HasFailure() && Server) std::cout << Transcript << Server->Log() << std::endl;
    }

    std::unique_ptr<RealServer> Server;
    // Before the client: its destructor still logs the QUIT.
    std::string Transcript;
    TIdFTP Client;
};

TEST_P(RealSiteCommands, SiteChmodSetsTheModeOfFilesAndFolders) {
    const fs::path file = Server->PutFile("script.sh", "#!/bin/sh\n");
    const fs::path folder = Server->PutFolder("private");
    Client.Connect();
    Client.SiteChmod(0750, "script.sh");
    Client.SiteChmod(0700, "private");
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so a server that added
    // one of them would fail as well as one that got the rwx bits wrong.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700));
    // The refusal must surface as an exception and yet leave the session open, which the next
    // check confirms.
    EXPECT_THROW(Client.SiteChmod(0644, "no-such-file"), EIdReplyRFCError);
    EXPECT_TRUE(Client.Connected());
}

// LIST -a where the server takes it; either way the dot files are listed.
TEST_P(RealSiteCommands, ListAShowsNamesStartingWithADot) {
    Server->PutFile(".hidden", "h");
    Server->PutFile("shown.txt", "s");
    Client.Settings.ListHiddenFiles = true;
    // With machine listings off the client has to use LIST, whose exact command the transcript
    // check below looks for.
    Client.Settings.UseMLIS = false;
    Client.Connect();
    Client.ListFolder();
    bool hidden = false, shown = false;
    for (const auto& item : Client.ListingItems()) {
        hidden = hidden || item->EntryName() == ".hidden";
        shown = shown || item->EntryName() == "shown.txt";
    }
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shown);
    EXPECT_NE(Transcript.find("> LIST -a"), std::string::npos);
    EXPECT_FALSE(Client.ListAllRefused()) << "each of these servers takes LIST -a";
}

INSTANTIATE_TEST_SUITE_P(Servers, RealSiteCommands,
                         testing::Values(ServerKind::Vsftpd, ServerKind::Proftpd,
                                         ServerKind::PureFtpd, ServerKind::Pyftpdlib),
                         [](const auto& Info) { return ServerName(Info.param); });

} // namespace
