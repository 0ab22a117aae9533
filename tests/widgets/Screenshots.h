#pragma once

// Pictures of the program for people trying it, taken by `cmake --build build --target
// screenshots` into build/screenshots. They are no test: an ordinary run takes none, the tests
// that exist only to take one skip, and a test that checks something takes its picture only when
// asked, so a picture that cannot be saved fails no test of the program.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillon::test {

// The folder QUILLON_SCREENSHOTS names, empty when no pictures are wanted.
inline QString ScreenshotDir() {
    return QString::fromLocal8Bit(qgetenv("QUILLON_SCREENSHOTS"));
}

inline bool ScreenshotsWanted() {
    return !ScreenshotDir().isEmpty();
}

// Why a test that only takes pictures skips: `if (!ScreenshotsWanted()) GTEST_SKIP() << ...`.
inline constexpr const char* kPicturesOnly =
    "pictures, not a test: cmake --build build --target screenshots";

inline void SaveScreenshot(QWidget& Widget, const QString& Name) {
    if (!ScreenshotsWanted()) return;
    QDir().mkpath(ScreenshotDir());
    const QString file = ScreenshotDir() + '/' + Name;
    EXPECT_TRUE(Widget.grab().save(file)) << file.toStdString();
}

} // namespace quillon::test
