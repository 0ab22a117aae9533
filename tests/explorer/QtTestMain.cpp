#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// One application object for all the tests of the executable, on the offscreen platform.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
