#include "app/FmLumbra2.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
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
