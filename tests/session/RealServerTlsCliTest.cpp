// quillon-cli over FTPS, and with MODE Z, against proftpd with a self-signed certificate made
// for the run.

#include "RealServers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

using namespace quillon::testservers;
namespace fs = std::filesystem;

namespace {

// Result of one run of the client. ExitCode stays -1 when the process did not exit by itself, so
// it can't be mistaken for a real exit code, which lies between 0 and 255.
struct CliResult {
    int ExitCode = -1;
    std::string Out, Err;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Collects what cmd writes to stdout; its stderr and exit status are not looked at. A failed popen
// or a command without output gives an empty string, which the caller has to test for.
std::string commandOutput(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 512> buf{};
    for (std::size_t n; p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        out.append(buf.data(), n);
    if (p) ::pclose(p);
    return out;
}

} // namespace

TEST(RealServerTlsCli, RefusesAnUnknownCertificateAndTrustsItsFingerprint) {
    std::unique_ptr<RealServer> server;
    try {
        ServerOptions options;
        options.Tls = true;
        server = RealServer::Start(ServerKind::Proftpd, options);
    } catch (const RealServerError& e) {
        FAIL() << e.what();
    }
    const fs::path work = server->Root().parent_path() / "cli-tls";
    fs::create_directories(work);
    // 200003 bytes: a long run that compresses well, then an end mark that a cut-off transfer
    // would lack. The unnamed stream closes at the end of the statement, so the file is complete
    // before the client reads it.
    std::ofstream(work / "up.bin", std::ios::binary) << std::string(200000, '\x5a') << "end";

    const std::string url = "ftp://" + server->Host() + ":" + std::to_string(server->Port());
    const auto run = [&](const std::string& args) {
        // The cd lets up.bin be named without a path. Input from /dev/null gives a prompt an end
        // of file instead of a hang, and out and err are overwritten by each run.
        const std::string cmd = "cd '" + work.string() + "' && QUILLON_PASSWORD='" +
                                server->Password() + "' '" + QUILLON_CLI_PATH + "' --user " +
                                server->User() + " " + args + " < /dev/null > out 2> err";
        const int status = std::system(cmd.c_str());
        return CliResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(work / "out"),
                         readFile(work / "err")};
    };

    CliResult r = run("--tls require " + url + " ls");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("SHA-256 fingerprint"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("--accept-fingerprint"), std::string::npos) << r.Err;

    // "sha256 Fingerprint=AB:CD:..."
    std::string fingerprint = commandOutput("openssl x509 -noout -fingerprint -sha256 -in '" +
                                            server->Certificate().string() + "'");
    // Without a '=' find gives npos, and npos + 1 wraps to 0, so the whole text stays.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
        fingerprint.pop_back();
    ASSERT_FALSE(fingerprint.empty());

    const std::string trusted = "--tls require --accept-fingerprint " + fingerprint + " " + url;
    r = run(trusted + " put up.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Moving the original away makes the next get create up.bin anew, so the comparison can't
    // succeed on the very file that was uploaded.
    fs::rename(work / "up.bin", work / "sent.bin");
    r = run(trusted + " get up.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(readFile(work / "up.bin") == readFile(work / "sent.bin"));
    // proftpd offers MODE Z (its compressed uploads are broken server-side: downloads only).
    fs::remove(work / "up.bin");
    r = run(trusted + " --compress --log-level debug get up.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("MODE Z"), std::string::npos) << r.Err;
    EXPECT_TRUE(readFile(work / "up.bin") == readFile(work / "sent.bin"));
    r = run(trusted + " --log-level debug ls");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("AUTH TLS"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("PROT P"), std::string::npos) << r.Err;
}
