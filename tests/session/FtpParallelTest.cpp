// Batches on several connections at once, against fake sites: the first connection's site and
// one site per extra connection (a fake site serves one session at a time), reached through an
// injected client factory that clones the first client and only changes the port.

#include "SessionTestSupport.h"

#include "FakeFtpServer.h"
#include "ftp/IdSSLOpenSSL.h"
#include "ftp/IdZLibCompressor.h"
#include "session/FtpBatchProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace quillon;
using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

// ---- Copying a client's settings ----

struct SettingCase {
    const char* Name;
    std::function<void(TIdFTP&)> Change; // away from the default
    // Must give false for a fresh client against a changed one and true for a source against its
    // copy.
    std::function<bool(const TIdFTP&, const TIdFTP&)> Same;
};
void PrintTo(const SettingCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Makes a case for a plain data member. The value has its own type V, so a string literal can be
// given for a text member, and the lambdas capture by copy because they outlive this call.
template <typename T, typename V>
SettingCase field(const char* Name, T TIdFTPSettings::*Member, V Value) {
    return {
        Name, [=](TIdFTP& F) { F.Settings.*Member = Value; },
        [=](const TIdFTP& A, const TIdFTP& B) { return A.Settings.*Member == B.Settings.*Member; }};
}
// The same for a setting reached through a setter and getter pair. T is deduced from both, so the
// two must agree on the type, while Value is converted when the setter is called.
template <typename T, typename V>
SettingCase ruled(const char* Name, void (TIdFTPSettings::*Set)(T),
                  T (TIdFTPSettings::*Get)() const, V Value) {
    return {Name, [=](TIdFTP& F) { (F.Settings.*Set)(Value); },
            [=](const TIdFTP& A, const TIdFTP& B) {
                return (A.Settings.*Get)() == (B.Settings.*Get)();
            }};
}
// Takes the test's name and the member pointer from one word, so the two cannot drift apart.
#define FIELD(Name, Value) field(#Name, &TIdFTPSettings::Name, Value)
// RULED(Passive, true) becomes ruled("Passive", &TIdFTPSettings::SetPassive,
// &TIdFTPSettings::Passive, true), so the setter must be named Set plus the getter's name.
#define RULED(Name, Value) ruled(#Name, &TIdFTPSettings::Set##Name, &TIdFTPSettings::Name, Value)

// Attaches the handler before choosing the TLS mode. It serves as a whole change for two cases and
// as the first step for those that alter a TLS detail.
void withTls(TIdFTP& F) {
    F.SetTLSHandler(std::make_unique<TIdSSLIOHandlerOpenSSL>());
    F.Settings.SetUseTLS(utUseExplicitTLS);
}

// The table is built on the first call and shared by the parameterized test and the test of the
// whole value. The latter applies the changes in this order to one client, so a later row may
// override an earlier one: Port is first 2121, then 2990 from the implicit TLS case. A new
// connection setting needs a row here to be covered.
const std::vector<SettingCase>& SettingCases() {
    static const std::vector<SettingCase> cases{
        FIELD(Host, "ftp.example.org"),
        FIELD(Port, 2121),
        FIELD(Username, "alice"),
        FIELD(Password, "secret"),
        FIELD(Account, "billing"),
        FIELD(AutoLogin, false),
        {"ProxySettings",
         [](TIdFTP& F) {
             F.Settings.ProxySettings = {fpcmUserSite, "proxy.example.org", "pu", "pp", 2100};
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.ProxySettings == B.Settings.ProxySettings;
         }},
        {"ClientInfo",
         [](TIdFTP& F) {
             F.Settings.ClientInfo.SetClientName("quillon-cli");
             F.Settings.ClientInfo.SetClientVersion("9.1");
             F.Settings.ClientInfo.SetPlatformDescription("Linux");
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             // The three parts are compared through the one identifier string built from them.
             return A.Settings.ClientInfo.ClientIdentifier() ==
                    B.Settings.ClientInfo.ClientIdentifier();
         }},
        FIELD(UseMLIS, true),
        FIELD(ReadTimeout, 1234),
        FIELD(ConnectTimeout, 2345),
        FIELD(TransferTimeout, 3456),
        FIELD(AcceptTimeout, 4567),
        FIELD(DataPort, 40001),
        FIELD(DataPortMin, 40010),
        FIELD(DataPortMax, 40020),
        FIELD(ExternalIP, "192.0.2.7"),
        FIELD(UsePassiveReplyHost, true),
        FIELD(MaxListingEntries, 77),
        FIELD(MaxListingBytes, 88),
        FIELD(CompressionLevel, 1),
        FIELD(CompressionWindowBits, -12),
        FIELD(CompressionMemLevel, 3),
        FIELD(CompressionStrategy, 2),
        FIELD(KeepModificationTimes, false),
        FIELD(ServerTimeZoneMinutes, -300),
        FIELD(ListHiddenFiles, true),
        FIELD(NameCharset, "Windows-1251"),
        // The same limiter: a rate changed on the first connection holds for the clones.
        {"DownloadLimiter",
         [](TIdFTP& F) { F.Settings.DownloadLimiter = std::make_shared<TIdRateLimiter>(1000); },
         [](const TIdFTP& A, const TIdFTP& B) {
             // Compares the pointers, so a second limiter with the same rate would not count as
             // the same.
             return A.Settings.DownloadLimiter == B.Settings.DownloadLimiter;
         }},
        {"UploadLimiter",
         [](TIdFTP& F) { F.Settings.UploadLimiter = std::make_shared<TIdRateLimiter>(2000); },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.UploadLimiter == B.Settings.UploadLimiter;
         }},
        {"UseTLS", withTls,
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.UseTLS() == B.Settings.UseTLS();
         }},
        {"ImplicitTLSOnItsOwnPort",
         [](TIdFTP& F) {
             F.SetTLSHandler(std::make_unique<TIdSSLIOHandlerOpenSSL>());
             F.Settings.SetUseTLS(utUseImplicitTLS);
             // The port is set after the mode and compared along with it, so a copy in which
             // choosing implicit TLS changed the port would fail.
             F.Settings.Port = 2990;
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.UseTLS() == B.Settings.UseTLS() &&
                    A.Settings.Port == B.Settings.Port;
         }},
        {"AUTHCmd",
         [](TIdFTP& F) {
             withTls(F);
             F.Settings.SetAUTHCmd(tAuthSSL);
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.AUTHCmd() == B.Settings.AUTHCmd();
         }},
        {"UseCCC",
         [](TIdFTP& F) {
             withTls(F);
             F.Settings.SetUseCCC(true);
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.UseCCC() == B.Settings.UseCCC();
         }},
        {"DataPortProtection",
         [](TIdFTP& F) {
             withTls(F);
             F.Settings.SetDataPortProtection(ftpdpsPrivate);
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.DataPortProtection() == B.Settings.DataPortProtection();
         }},
        {"TLSHandler", withTls,
         [](const TIdFTP& A, const TIdFTP& B) {
             // A handler of its own: connections do not share one's session state.
             return A.TLSHandler() && dynamic_cast<const TIdSSLIOHandlerOpenSSL*>(B.TLSHandler()) &&
                    B.TLSHandler() != A.TLSHandler();
         }},
        {"AcceptedFingerprints",
         [](TIdFTP& F) {
             withTls(F);
             // The cast holds because withTls has just attached a handler of exactly this type.
             static_cast<TIdSSLIOHandlerOpenSSL*>(F.TLSHandler())
                 ->AcceptFingerprint("ftp.example.org", std::string(64, 'a'));
         },
         [](const TIdFTP& A, const TIdFTP& B) {
             // A clone that never connected passes them on to its own clones.
             const auto* a = dynamic_cast<const TIdSSLIOHandlerOpenSSL*>(A.TLSHandler());
             const auto* b = dynamic_cast<const TIdSSLIOHandlerOpenSSL*>(B.TLSHandler());
             // A client without such a handler gives a null pointer here and counts as different,
             // which is what the check against a fresh client needs.
             return a && b && a->AcceptedFingerprints() == b->AcceptedFingerprints();
         }},
        {"Compressor", [](TIdFTP& F) { AttachCompressor(F); },
         [](const TIdFTP& A, const TIdFTP& B) {
             // The clone must have a compressor of the same kind but not the source's own object.
             return A.Compressor() && dynamic_cast<const TIdZLibCompressor*>(B.Compressor()) &&
                    B.Compressor() != A.Compressor();
         }},
        RULED(UseExtensionDataPort, true),
        RULED(TryNATFastTrack, true),
        RULED(Passive, true),
        RULED(IPVersion, Id_IPv6),
        {"TransferType", [](TIdFTP& F) { F.SetTransferType(ftASCII); },
         [](const TIdFTP& A, const TIdFTP& B) {
             return A.Settings.TransferType == B.Settings.TransferType;
         }},
        {"OnCustomFTPProxy", [](TIdFTP& F) { F.OnCustomFTPProxy = [](TIdFTP&) {}; },
         [](const TIdFTP& A, const TIdFTP& B) {
             // Two std::function values cannot be compared, so this and the next three cases check
             // only that a handler is set on both sides or on neither.
             return bool(A.OnCustomFTPProxy) == bool(B.OnCustomFTPProxy);
         }},
        {"OnTLSNotAvailable",
         [](TIdFTP& F) { F.OnTLSNotAvailable = [](TIdFTP&, bool& Go) { Go = false; }; },
         [](const TIdFTP& A, const TIdFTP& B) {
             return bool(A.OnTLSNotAvailable) == bool(B.OnTLSNotAvailable);
         }},
        {"OnAuthCommandRejected",
         [](TIdFTP& F) { F.OnAuthCommandRejected = [](TIdFTP&, bool& Go) { Go = true; }; },
         [](const TIdFTP& A, const TIdFTP& B) {
             return bool(A.OnAuthCommandRejected) == bool(B.OnAuthCommandRejected);
         }},
        {"OnTlsHandshakeError",
         [](TIdFTP& F) { F.OnTlsHandshakeError = [](TIdFTP&, bool& Go) { Go = true; }; },
         [](const TIdFTP& A, const TIdFTP& B) {
             return bool(A.OnTlsHandshakeError) == bool(B.OnTlsHandshakeError);
         }},
    };
    return cases;
}

class CopiesConnectionSetting : public testing::TestWithParam<SettingCase> {};

// Checks each setting along two paths: a clone made by CloneFtpClient, and CopyConnectionSettings
// applied to a client that already exists.
TEST_P(CopiesConnectionSetting, FromTheFirstClientToAClone) {
    TIdFTP fresh, source;
    GetParam().Change(source);
    // If the changed value equalled the default, the checks below would pass even when nothing was
    // copied.
    ASSERT_FALSE(GetParam().Same(fresh, source)) << "the change keeps the default";
    const auto clone = CloneFtpClient(source);
    EXPECT_TRUE(GetParam().Same(source, *clone));
    // The function alone also carries it over to a client that had it otherwise.
    TIdFTP other;
    // These three values differ from the defaults, as their own rows in the table prove, so the
    // copy has to overwrite a client already set up otherwise.
    other.Settings.SetIPVersion(Id_IPv6);
    other.Settings.SetTryNATFastTrack(true);
    other.Settings.SetPassive(true);
    // The target gets a handler of its own first, so that the TLS settings of the source meet a
    // client able to hold them.
    if (source.TLSHandler()) other.SetTLSHandler(std::make_unique<TIdSSLIOHandlerOpenSSL>());
    CopyConnectionSettings(source, other);
    const std::string name = GetParam().Name;
    // These three concern the attached objects and what they hold, and are checked on the clone
    // only.
    if (name != "TLSHandler" && name != "Compressor" && name != "AcceptedFingerprints") {
        EXPECT_TRUE(GetParam().Same(source, other));
    }
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Settings, CopiesConnectionSetting, testing::ValuesIn(SettingCases()),
                         [](const testing::TestParamInfo<SettingCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// The whole value, each setting changed: nothing of it stays behind in a clone.
TEST(CloneFtpClient, TakesTheSourcesSettingsWhole) {
    TIdFTP source;
    for (const auto& c : SettingCases())
        c.Change(source);
    // Makes sure the changes left their mark, since two default values would be equal as well.
    ASSERT_NE(source.Settings, TIdFTP().Settings);
    const auto clone = CloneFtpClient(source);
    EXPECT_EQ(clone->Settings, source.Settings);
    // The limiters are the source's own objects.
    EXPECT_EQ(clone->Settings.DownloadLimiter, source.Settings.DownloadLimiter);
}

// A 421 counts whatever its text says, even without a word about connections. A 530 also answers a
// wrong password, so there the wording decides, in upper or lower case. Other codes do not count,
// even with the text "Too many connections".
TEST(ConnectionLimit, IsToldFromOtherRefusals) {
    EXPECT_TRUE(IsConnectionLimitReply(421, "Too many connections (2) from this IP"));
    EXPECT_TRUE(IsConnectionLimitReply(421, "Service not available, closing control connection"));
    EXPECT_TRUE(IsConnectionLimitReply(530, "Too many users logged in"));
    EXPECT_TRUE(IsConnectionLimitReply(530, "Sorry, no more CONNECTIONS from your address"));
    EXPECT_TRUE(IsConnectionLimitReply(
        530, "Sorry, the maximum number of clients (2) for this user are already connected."));
    EXPECT_FALSE(IsConnectionLimitReply(530, "Login incorrect."));
    EXPECT_FALSE(IsConnectionLimitReply(550, "Too many files"));
    EXPECT_FALSE(IsConnectionLimitReply(450, "Too many connections"));
}

// One connection is the default and the lower bound: 0 becomes 1, 17 becomes MaxParallelTransfers,
// and 4 is kept.
TEST(ParallelTransfers, AreClampedToTheSupportedRange) {
    TFtpFileDownloader downloader;
    EXPECT_EQ(downloader.GetParallelTransfers(), 1);
    downloader.SetParallelTransfers(0);
    EXPECT_EQ(downloader.GetParallelTransfers(), 1);
    downloader.SetParallelTransfers(17);
    EXPECT_EQ(downloader.GetParallelTransfers(), MaxParallelTransfers);
    downloader.SetParallelTransfers(4);
    EXPECT_EQ(downloader.GetParallelTransfers(), 4);
}

// ---- Batches against fake sites ----

// The tree every site serves: three folders of files.
void AddTree(FakeFtpSite& Site, int Files) {
    Site.AddFolder("/tree");
    for (int folder = 0; folder < 3; ++folder)
        Site.AddFolder("/tree/sub" + std::to_string(folder));
    // File i goes to folder i % 3 and holds 100 + i copies of one letter, so f4 is
    // /tree/sub1/f4.txt with 104 times 'e'. The letters repeat after 26 files but the sizes never
    // do, so contents that were swapped between files show up.
    for (int i = 0; i < Files; ++i)
        Site.AddFile("/tree/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                     std::string(std::size_t(100 + i), char('a' + i % 26)));
}

// Gives a downloader and an uploader the fixture's connection as their first one, shared progress
// indicators, and a factory that leads each further connection to the next extra site.
class ParallelBatch : public SessionFixture {
  protected:
    ParallelBatch() {
        // The casts to the common base give the list a single element type, so both are wired by
        // the same code.
        for (auto* t : {static_cast<TFtpParallelTransporter*>(&Downloader),
                        static_cast<TFtpParallelTransporter*>(&Uploader)}) {
            t->SetConnection(Connection);
            t->SetFilesProgress(Files);
            t->SetBytesProgress(Bytes);
            // The n-th extra connection goes to the n-th site added. A test must add a site for
            // each connection the batch may open, since at() throws when they run out. The counter
            // has no lock, so calls to the factory must not overlap.
            t->SetClientFactory([this](const TIdFTP& First) {
                auto client = CloneFtpClient(First);
                client->Settings.Port = Extras.at(NextExtra++)->Port();
                return client;
            });
        }
    }

    // The reference stays valid when more sites are added, because the vector holds pointers and
    // the sites themselves do not move.
    FakeFtpSite& AddExtraSite() { return *Extras.emplace_back(std::make_unique<FakeFtpSite>()); }

    // The space after the level keeps a longer word with the same beginning from matching.
    std::vector<std::string> LinesAt(const std::string& Level) {
        std::vector<std::string> out;
        for (const auto& line : Lines)
            if (line.rfind(Level + " ", 0) == 0) out.push_back(line);
        return out;
    }

    // Declared before the downloader and uploader, so the sites are destroyed after them.
    std::vector<std::unique_ptr<FakeFtpSite>> Extras;
    std::size_t NextExtra = 0;
    std::shared_ptr<TProgressIndicator> Files = std::make_shared<TProgressIndicator>();
    std::shared_ptr<TProgressIndicator> Bytes = std::make_shared<TProgressIndicator>();
    TFtpFileDownloader Downloader;
    TFtpFileUploader Uploader;
};

TEST_F(ParallelBatch, DownloadsOnFourConnectionsAndEachLineNamesItsFile) {
    Site.Features.push_back("XCRC"); // each file's lines then include the verification's
    AddTree(Site, 30);
    for (int i = 0; i < 3; ++i) {
        AddExtraSite().Features.push_back("XCRC");
        AddTree(*Extras.back(), 30);
    }
    // Shared: the fixture's disconnect after the test still logs through the handler.
    const auto protocolLines = std::make_shared<int>(0);
    Ftp.OnLogLine = [protocolLines](TIdFTP&, TIdFTPLogDirection, const std::string&) {
        ++*protocolLines;
    };
    ConnectQuietly();
    TFtpFileCollector collector(Connection.get(), &Logger);
    collector.Collect({"tree"}, {});
    Lines.clear();

    Downloader.SetParallelTransfers(4);
    Downloader.SetLocalDirectory(Local.Path());
    ASSERT_TRUE(Downloader.Download(collector)) << testing::PrintToString(Lines);

    EXPECT_EQ(Downloader.GetConnectionsUsed(), 4);
    for (const auto& [path, node] : Site.Nodes)
        if (!node.Folder) {
            EXPECT_EQ(ReadLocal(Local.Path() + path), node.Data) << path;
        }
    EXPECT_EQ(LocalTree(Local.Path()).size(), 34u);
    EXPECT_EQ(Files->GetPosition(), 30);
    std::int64_t total = 0;
    for (int i = 0; i < 30; ++i)
        total += 100 + i;
    EXPECT_EQ(Bytes->GetMaximum(), total);
    EXPECT_EQ(Bytes->GetPosition(), total);

    // Lines from four threads, each whole, and each about a file names it.
    for (const auto& line : LinesAt("INFO"))
        EXPECT_TRUE(line.find("/tree") != std::string::npos || line == "INFO Ready") << line;
    EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                            [](const std::string& L) {
                                return L.find("/tree/sub1/f4.txt: Transfer integrity "
                                              "verification successful!") != std::string::npos;
                            }),
              1);
    // The first connection is handed back as it was.
    EXPECT_EQ(Connection->GetLogger(), &Logger);
    const int before = *protocolLines;
    Ftp.OnLogLine(Ftp, ldSent, "NOOP");
    EXPECT_EQ(*protocolLines, before + 1);
    EXPECT_GT(before, 0);
}

struct RefusalCase {
    const char* Name;
    bool Upload;
};
void PrintTo(const RefusalCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RefusedConnections : public ParallelBatch, public testing::WithParamInterface<RefusalCase> {};

// The second extra connection meets a 421 greeting, the third a 530 to its password.
TEST_P(RefusedConnections, LeaveTheBatchToTheOthersWithOneWarning) {
    const bool upload = GetParam().Upload;
    FakeFtpSite& accepting = AddExtraSite();
    AddExtraSite().Greeting = "421 Too many connections (2) from this IP";
    AddExtraSite().On("PASS guest@", "530 Too many connections for this user");
    if (upload) {
        // One server behind two addresses: the folders the first connection makes are there.
        for (int folder = 0; folder < 3; ++folder)
            accepting.AddFolder("/tree/sub" + std::to_string(folder));
        accepting.AddFolder("/tree");
        for (int i = 0; i < 12; ++i)
            WriteLocal(Local / ("tree/sub" + std::to_string(i % 3) + "/f" + std::to_string(i)),
                       std::string(std::size_t(50 + i), 'u'));
    } else {
        AddTree(Site, 12);
        AddTree(accepting, 12);
    }
    ConnectQuietly();

    bool ok = false;
    if (upload) {
        Uploader.SetParallelTransfers(4);
        ok = Uploader.Upload({Local / "tree"});
    } else {
        TFtpFileCollector collector(Connection.get(), &Logger);
        collector.Collect({"tree"}, {});
        Downloader.SetParallelTransfers(4);
        Downloader.SetLocalDirectory(Local / "dl");
        fs::create_directories(Local / "dl");
        ok = Downloader.Download(collector);
    }
    EXPECT_TRUE(ok) << testing::PrintToString(Lines);
    EXPECT_EQ((upload ? Uploader.GetConnectionsUsed() : Downloader.GetConnectionsUsed()), 2);
    const auto warnings = LinesAt("WARN");
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(Lines);
    EXPECT_NE(warnings[0].find("accepts no more connections"), std::string::npos) << warnings[0];
    EXPECT_TRUE(LinesAt("ERROR").empty()) << testing::PrintToString(Lines);
    EXPECT_EQ(Files->GetPosition(), 12);

    if (upload) {
        CommandsSent();
        std::map<std::string, std::string> arrived;
        for (const auto* site : {&Site, &accepting})
            for (const auto& [path, node] : site->Nodes)
                if (!node.Folder) arrived[path] = node.Data;
        EXPECT_EQ(arrived.size(), 12u);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(arrived["/tree/sub" + std::to_string(i % 3) + "/f" + std::to_string(i)],
                      std::string(std::size_t(50 + i), 'u'));
        for (const auto& command : accepting.Commands())
            EXPECT_NE(command.rfind("MKD", 0), 0u) << "folders are made on the first connection";
    } else {
        for (int i = 0; i < 12; ++i) {
            const std::string path =
                "/tree/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
            EXPECT_EQ(ReadLocal(Local / "dl" + path), Site.Nodes[path].Data) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, RefusedConnections,
                         testing::Values(RefusalCase{"Download", false},
                                         RefusalCase{"Upload", true}),
                         [](const testing::TestParamInfo<RefusalCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// What the first batch was refused holds for the next one of the session: it asks for no more
// connections than the server took, and says nothing of it again.
TEST_F(ParallelBatch, NextBatchOfTheSessionAsksForNoConnectionTheServerRefused) {
    AddTree(Site, 12);
    AddTree(AddExtraSite(), 12);
    AddExtraSite().Greeting = "421 Too many connections (2) from this IP";
    AddTree(AddExtraSite(), 12); // the next batch's one extra connection
    ConnectQuietly();
    TFtpFileCollector collector(Connection.get(), &Logger);
    collector.Collect({"tree"}, {});
    Downloader.SetParallelTransfers(3);
    for (const char* folder : {"dl1", "dl2"}) {
        fs::create_directories(Local / folder);
        Downloader.SetLocalDirectory(Local / folder);
        ASSERT_TRUE(Downloader.Download(collector)) << testing::PrintToString(Lines);
        EXPECT_EQ(Downloader.GetConnectionsUsed(), 2) << folder;
    }
    EXPECT_EQ(NextExtra, 3u) << "a client made for the refused connection again";
    EXPECT_EQ(Extras[1]->RefusedSessions() + Extras[1]->PeakSessions(), 1);
    EXPECT_EQ(LinesAt("WARN").size(), 1u) << testing::PrintToString(Lines);
    EXPECT_EQ(Downloader.GetConnectionLimit()->Sessions(), 2);
    EXPECT_EQ(ReadLocal(Local / "dl2/tree/sub1/f4.txt"), Site.Nodes["/tree/sub1/f4.txt"].Data);
}

// A collector with a fixed selection, so that the first connection sends nothing to list it.
class FixedCollector : public IFtpFileCollector {
  public:
    FixedCollector(TStrings Directories, TStrings Files)
        : FDirectories(std::move(Directories)), FFiles(std::move(Files)) {}
    IFtpConnection* GetConnection() const override { return nullptr; }
    void SetConnection(IFtpConnection*) override {}
    std::int64_t GetTotalSize() const override { return 0; }
    void SetTotalSize(std::int64_t) override {}
    const TStrings& GetDirectories() const override { return FDirectories; }
    const TStrings& GetFiles() const override { return FFiles; }
    bool Collect(const TStrings&, const TStrings&) override { return true; }

  private:
    TStrings FDirectories, FFiles;
};

// The first file goes to the first connection, here a scripted server that accepts its data
// command and then never moves a byte, so the transfer is under way until something cancels
// it. The second connection's file fails.
class FailedFile : public ParallelBatch {
  protected:
    // Turns the first connection away from the fixture's site to the script. Login and PWD are
    // queued here, so they come before the steps a test adds; the test then calls Start once its
    // script is complete.
    FailedFile() {
        Ftp.Settings.Port = Script.Port();
        Ftp.Settings.Username = "user";
        Ftp.Settings.Password = "secret";
        Script.Login();
        Script.On("PWD", "257 \"/\" is the current directory");
    }

    // The script, then the QUIT of the disconnect.
    void ExpectScriptFollowed() {
        // Disconnecting first makes the client send its QUIT, so that the list of received
        // commands is complete when it is compared.
        Ftp.Disconnect();
        Script.Finish();
        auto expected = Script.Expected();
        expected.push_back("QUIT");
        const auto received = Script.Received();
        // The lengths are compared first, which keeps the index within both lists; the loop ends
        // at the first command that differs.
        bool same = received.size() == expected.size();
        for (std::size_t i = 0; same && i < received.size(); ++i)
            same = FakeFtpServer::CommandMatches(received[i], expected[i]);
        EXPECT_TRUE(same) << "received:\n"
                          << testing::PrintToString(received) << "\nexpected:\n"
                          << testing::PrintToString(expected);
    }

    FakeFtpServer Script;
};

// Two connections share four files. The 550 on the second must end the batch, abort the transfer
// hanging on the first, and leave c1 and c2 unrequested.
TEST_F(FailedFile, StopsTheDownloadCancelsTheOtherTransferAndLeavesNoPartialFile) {
    Script.OnPasv();
    Script.On("RETR /tree/a-big", "150 Go");
    // Two replies to one command: 426 ends the broken transfer, 226 answers the ABOR itself.
    Script.On("ABOR", "426 Aborted\n226 ABOR done");
    Script.Start();
    FakeFtpSite& second = AddExtraSite();
    second.AddFolder("/tree");
    for (const char* name : {"/tree/a-big", "/tree/b-bad", "/tree/c1", "/tree/c2"})
        second.AddFile(name, name);
    second.On("RETR /tree/b-bad", "550 Permission denied.");
    ConnectQuietly();
    // The order decides who gets what: a-big goes to the scripted first connection and b-bad to
    // the second.
    FixedCollector collector({"/tree"}, {"/tree/a-big", "/tree/b-bad", "/tree/c1", "/tree/c2"});

    Downloader.SetParallelTransfers(2);
    Downloader.SetLocalDirectory(Local.Path());
    EXPECT_FALSE(Downloader.Download(collector));

    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "INFO Failed to get /tree/b-bad"), 1)
        << testing::PrintToString(Lines);
    // The other connection's refusal, not the cancel it caused here.
    EXPECT_EQ(Connection->LastFailure(),
              (TFtpFailure{TFtpFailure::fkReply, 550, "Permission denied."}));
    // The cancelled transfer's own complaints stay in the debug log.
    EXPECT_TRUE(LinesAt("ERROR").empty()) << testing::PrintToString(Lines);
    EXPECT_TRUE(LinesAt("WARN").empty()) << testing::PrintToString(Lines);
    // Only the folder is left, so the part file of a-big is gone.
    EXPECT_EQ(LocalTree(Local.Path()), std::vector<std::string>{"tree/"});
    // Neither the cancelled file nor the refused one counts as done.
    EXPECT_EQ(Files->GetPosition(), 0);
    // The script contains the ABOR, so this also proves that the hanging transfer was cancelled by
    // command.
    ExpectScriptFollowed();
    // The prefix covers both c1 and c2, which exist on this site and would have been served if
    // asked for.
    for (const auto& command : second.Commands())
        EXPECT_EQ(command.find("RETR /tree/c"), std::string::npos) << "started after the stop";
}

TEST_F(FailedFile, StopsTheUploadAndRemovesTheCancelledPartialUpload) {
    // Far more than the socket buffers hold, so the upload blocks while the server reads nothing.
    WriteLocal(Local / "tree/a-big", std::string(std::size_t(24) << 20, 'B'));
    WriteLocal(Local / "tree/b-bad", "refused");
    WriteLocal(Local / "tree/c1", "c1");
    // The folder is made on the first connection only, which is why the second site gets its /tree
    // by hand below.
    Script.On("MKD tree/", "257 \"/tree\" created");
    Script.OnPasv();
    Script.On("STOR tree/a-big", "150 Go");
    Script.On("ABOR", "426 Aborted\n226 ABOR done");
    // Expected after the ABOR: the server may have kept a part of the file, and the client has to
    // remove it.
    Script.On("DELE tree/a-big", "250 Deleted");
    Script.Start();
    FakeFtpSite& second = AddExtraSite();
    second.AddFolder("/tree");
    // The refusal that stops the batch while a-big is still blocked on the first connection.
    second.On("STOR tree/b-bad", "553 Could not create file.");
    ConnectQuietly();

    Uploader.SetParallelTransfers(2);
    EXPECT_FALSE(Uploader.Upload({Local / "tree"}));

    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "INFO Failed to put tree/b-bad"), 1)
        << testing::PrintToString(Lines);
    // The failure is reported on the first connection although the reply came over the second, and
    // the 426 of the cancelled upload must not replace it.
    EXPECT_EQ(Connection->LastFailure(),
              (TFtpFailure{TFtpFailure::fkReply, 553, "Could not create file."}));
    EXPECT_TRUE(LinesAt("ERROR").empty()) << testing::PrintToString(Lines);
    // Passes only if ABOR and then DELE were sent, so it is the check that the partial upload was
    // removed.
    ExpectScriptFollowed();
    for (const auto& command : second.Commands())
        EXPECT_NE(command, "STOR tree/c1") << "started after the stop";
}

} // namespace
