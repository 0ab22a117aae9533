#pragma once

// quillon-cli run as a user runs it, against a real server of the tests.

#include "RealServers.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace quillon::testservers {

struct CliRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs `quillon-cli OPTIONS --user USER ftp://HOST:PORT ARGS` in Work, the password from the
// environment and nothing on standard input; the output lands in Work.
inline CliRun RunCliAgainst(const RealServer& Server, const std::filesystem::path& Work,
                            const std::string& Options, const std::string& Args) {
    const std::string url = "ftp://" + Server.Host() + ":" + std::to_string(Server.Port());
    const std::filesystem::path out = Work / "cli.out", err = Work / "cli.err";
    const std::string cmd = "cd '" + Work.string() + "' && QUILLON_PASSWORD='" + Server.Password() +
                            "' '" + std::string(QUILLON_CLI_PATH) + "' " + Options + " --user " +
                            Server.User() + " " + url + " " + Args + " < /dev/null > '" +
                            out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    CliRun r;
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = ReadFileBytes(out);
    r.Err = ReadFileBytes(err);
    return r;
}

} // namespace quillon::testservers
