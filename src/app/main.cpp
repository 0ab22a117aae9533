/*
 * Starts the desktop client, or answers a command-line request and exits without opening a window.
 * main tries those requests before it looks for a display, so they also work on a machine that has
 * none. Only after the display check does it create QApplication and the main window and enter the
 * event loop. The early paths exit with 0 for success, 1 for a failure and 2 for bad usage or a
 * refused site.
 */
#include "app/FmLumbra2.h"
#include "app/reabout.h"
#include "config/SiteStore.h"
#include "platform/RegistryIniFile.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// A variable that is set but empty counts as not set.
bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// For a local display ":N" the X server's socket must exist; other forms are left to Qt.
bool localXServerRuns() {
    // DISPLAY must be set here, since a std::string cannot be built from null; missingDisplay
    // calls this only once that is certain.
    const std::string display = std::getenv("DISPLAY");
    if (display.size() < 2 || display[0] != ':') return true;
    // Drops the screen number: for ":0.1" the dot is at 2, so one character is taken and the
    // socket is X0. For ":10" there is no dot, the count becomes huge and substr stops at the end,
    // giving X10.
    const std::string number = display.substr(1, display.find('.') - 1);
    struct stat st {};
    return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

// Qt aborts when it finds no display; say so in one line instead.
const char* missingDisplay() {
    // Returns the message to print, or null when Qt may go ahead. A platform chosen by name is
    // checked only for its own variable, and one such as "offscreen" passes without a display.
    // Comparing prefixes lets "wayland-egl" count as Wayland.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) {
        if (std::strncmp(platform, "xcb", 3) == 0 && !set("DISPLAY"))
            return "QT_QPA_PLATFORM asks for X11 but DISPLAY is not set";
        if (std::strncmp(platform, "wayland", 7) == 0 && !set("WAYLAND_DISPLAY"))
            return "QT_QPA_PLATFORM asks for Wayland but WAYLAND_DISPLAY is not set";
        return nullptr;
    }
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        return "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "quillon-cli works without one";
    // At least one of the two variables is set by now, so an unset WAYLAND_DISPLAY means DISPLAY
    // has a value. With Wayland offered, a dead X display is no obstacle.
    if (!set("WAYLAND_DISPLAY") && !localXServerRuns())
        return "the X display in DISPLAY is not running";
    return nullptr;
}

// quillon --add-site-if-absent NAME ADDRESS USER [--plain-ftp], the password in
// QUILLON_SITE_PASSWORD (a command line is visible to every user of the machine).
int addSiteIfAbsent(int argc, char** argv) {
    // The count includes the program name and the option itself: 5 with the three values, 6 with
    // --plain-ftp, which is accepted only as the last word.
    const bool plain = argc == 6 && std::strcmp(argv[5], "--plain-ftp") == 0;
    if (argc != 5 && !plain) {
        std::fprintf(stderr, "usage: quillon --add-site-if-absent NAME ADDRESS USER [--plain-ftp] "
                             "(password in QUILLON_SITE_PASSWORD)\n");
        return 2;
    }
    using namespace quillon;
    // Null and empty differ: an unset variable is passed on as no password given, an empty one as
    // an empty password.
    const char* password = std::getenv("QUILLON_SITE_PASSWORD");
    try {
        TRegistryIniFile store{kSettingsKey};
        // Thrown before AddSiteIfAbsent is called, so nothing is added on top of settings that
        // could not be read; the handler below turns it into exit status 1.
        if (!store.LoadError().empty()) throw ERegistryException(store.LoadError());
        const TAddSiteOutcome outcome =
            AddSiteIfAbsent(store, argv[2], argv[3], argv[4],
                            password ? std::optional<std::string>(password) : std::nullopt,
                            plain ? seNone : seExplicitIfAvailable);
        // Only a warning on stderr: the exit status still follows Kind.
        if (!outcome.Incomplete.empty()) {
            std::fprintf(stderr, "quillon: %s\n", outcome.Incomplete.c_str());
            if (!outcome.Backup.empty())
                std::fprintf(stderr, "quillon: the file as it was is kept in %s\n",
                             outcome.Backup.c_str());
        }
        switch (outcome.Kind) {
        case TAddSiteOutcome::akRefused:
            std::fprintf(stderr, "quillon: %s\n", outcome.Problem.c_str());
            return 2;
        case TAddSiteOutcome::akUnchanged:
            return 0;
        case TAddSiteOutcome::akAdded:
        case TAddSiteOutcome::akUpdated:
            break;
        }
        std::printf("%s site \"%s\" (%s)\n",
                    outcome.Kind == TAddSiteOutcome::akAdded ? "Added" : "Updated", argv[2],
                    argv[3]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillon: %s\n", e.what());
        return 1;
    }
}

const char* const kUsage =
    "usage: quillon [--help | --version]\n"
    "       quillon --add-site-if-absent NAME ADDRESS USER [--plain-ftp]\n"
    "The desktop FTP client: the local files on the left, an FTP server on the right.\n"
    "--add-site-if-absent stores the site NAME for a script that set up a server, once;\n"
    "its password comes from QUILLON_SITE_PASSWORD. A path in ADDRESS\n"
    "(ftp://HOST:PORT/PATH) becomes the site's root folder. A new site asks the server for\n"
    "TLS; with --plain-ftp (a server that has none, such as a local test server) it does not.\n"
    "quillon-cli --help lists the command-line client's commands.\n";

} // namespace

int main(int argc, char** argv) {
    // Before anything that needs a display: scripts run these without one.
    if (argc >= 2 && std::strcmp(argv[1], "--add-site-if-absent") == 0)
        return addSiteIfAbsent(argc, argv);
    // Recognised only as the sole argument; with further words the program goes on to open its
    // window.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("quillon (Quillon) " QUILLON_VERSION);
        return 0;
    }
    if (const char* problem = missingDisplay()) {
        std::fprintf(stderr, "quillon: %s\n", problem);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    // Comes after QApplication is constructed, because Qt needs the application object before it
    // can work with pixmaps.
    QApplication::setWindowIcon(quillon::QuillonIcon());
    // Lets the desktop match the windows to the installed quillon.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillon"));
    // Declared after app, so it is destroyed first, while the application object still exists.
    quillon::TLumbraForm2 window;
    window.show();
    if (!window.StoreProblem().isEmpty())
        QMessageBox::warning(&window, window.windowTitle(), window.StoreProblem());
    return app.exec();
}
