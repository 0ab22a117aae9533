/*
 * Chooses what to run from the first argument alone and returns that command's exit code.
 * parse-listing receives the arguments after its name, while RunFtp receives all of them. An empty
 * command line or an unknown first word ends with 2.
 */
#include "cli/CommandLine.h"
#include "cli/FtpCommands.h"
#include "cli/ParseListing.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using quillon::cli::UsageSection;
    using quillon::cli::UsageText;
    // A closed data connection or output pipe is an error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << UsageText(UsageSection::All);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << UsageText(UsageSection::All);
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << quillon::cli::VersionText();
        return 0;
    }
    if (args[0] == "parse-listing")
        return quillon::cli::RunParseListing({args.begin() + 1, args.end()});
    // rfind with position 0 is a prefix test. It accepts every remaining word that begins with
    // "--", so --help and --version have to be handled before it.
    if (args[0].rfind("--", 0) == 0 || args[0].rfind("ftp://", 0) == 0 ||
        args[0].rfind("FTP://", 0) == 0)
        return quillon::cli::RunFtp(args);
    // A lone "-" is reported as a command.
    const bool option = args[0].size() > 1 && args[0][0] == '-';
    std::cerr << "quillon-cli: unknown " << (option ? "option" : "command") << " '" << args[0]
              << "'\n"
              << quillon::cli::UsageHint;
    return 2;
}
