// What opening a large remote folder costs the desktop client's memory: the remote browser,
// offscreen, connects to a scripted server whose folder holds ENTRIES files (Unix LIST lines of
// about 50 bytes) and lists it; the process's resident size is read before the connect and after
// the list is filled and painted. The growth holds the listing, its entries and the list's model
// together. Prints one line of JSON.
//
// folder_window_bench [ENTRIES]

#include "FakeFtpServer.h"

#include "ftp/IdFTP.h"
#include "visualftp/FtpListView.h"
#include "visualftp/VisualFTP.h"

#include <QApplication>
#include <QVBoxLayout>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

using namespace quillon;

namespace {

// VmRSS in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The listing is built before the first reading: it is the server's, not the client's.
    std::string listing;
    for (int i = 0; i < entries; ++i)
        listing += "-rw-r--r-- 1 user group " + std::to_string(1000 + i) + " Jan 01 2020 file" +
                   std::to_string(i) + ".dat\r\n";
    quillon::test::FakeFtpServer server;
    server.Login();
    server.On("PWD", "257 \"/\" is the current directory");
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Here it comes").SendsData(listing).Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.Start();

    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* browser = new TQvVisualFTP(&window);
    layout->addWidget(browser);
    browser->FtpClientPrivileges = AllFtpPrivileges;
    browser->Ftp()->Settings.Host = "127.0.0.1";
    browser->Ftp()->Settings.Port = server.Port();
    browser->Ftp()->Settings.Username = "user";
    browser->Ftp()->Settings.Password = "secret";
    browser->Ftp()->Settings.SetPassive(true);
    window.show();
    QApplication::processEvents();
    malloc_trim(0);
    const long before = residentKiB();

    if (!browser->Connect() || browser->ListView()->Count() != entries) {
        std::cerr << "folder_window_bench: the folder was not listed\n";
        return 1;
    }
    browser->ListView()->repaint();
    QApplication::processEvents();
    malloc_trim(0);
    const long after = residentKiB();
    std::printf("{\"entries\": %d, \"growth_mib\": %.1f, \"bytes_per_entry\": %.0f}\n", entries,
                double(after - before) / 1024.0, double(after - before) * 1024.0 / entries);
    browser->Disconnect();
    return 0;
}
