#include "cli/FtpCommands.h"
#include "cli/ParseListing.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

void printUsage(std::ostream& out) {
    out << "usage: quillon-cli parse-listing [--system TEXT] [--names-only] [--format ID]\n"
           "                                 [--today YYYY-MM-DD] [--count] [FILE|-]\n"
        << quillon::cli::FtpUsage();
}

} // namespace

int main(int argc, char** argv) {
    // A closed data connection or output pipe is an error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        printUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "parse-listing")
        return quillon::cli::RunParseListing({args.begin() + 1, args.end()});
    if (args[0].rfind("--", 0) == 0 || args[0].rfind("ftp://", 0) == 0 ||
        args[0].rfind("FTP://", 0) == 0)
        return quillon::cli::RunFtp(args);
    std::cerr << "quillon-cli: unknown command " << args[0] << "\n";
    printUsage(std::cerr);
    return 2;
}
