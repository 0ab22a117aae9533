#include "app/FmLumbra2.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// For a local display ":N" the X server's socket must exist; other forms are left to Qt.
bool localXServerRuns() {
    const std::string display = std::getenv("DISPLAY");
    if (display.size() < 2 || display[0] != ':') return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    struct stat st {};
    return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

// Qt aborts when it finds no display; say so in one line instead.
const char* missingDisplay() {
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
    if (!set("WAYLAND_DISPLAY") && !localXServerRuns())
        return "the X display in DISPLAY is not running";
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* problem = missingDisplay()) {
        std::fprintf(stderr, "quillon: %s\n", problem);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    quillon::TLumbraForm2 window;
    window.show();
    if (!window.StoreProblem().isEmpty())
        QMessageBox::warning(&window, window.windowTitle(), window.StoreProblem());
    return app.exec();
}
