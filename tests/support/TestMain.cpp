// Shared main of every test program: one QApplication per process, offscreen unless the
// program's tests need the X server.
#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>

// Programs of X11 tests link a strong definition that answers true.
extern "C" __attribute__((weak)) bool pevrixTestNeedsX11() {
    return false;
}

int main(int argc, char **argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", pevrixTestNeedsX11() ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pevrix");
    return RUN_ALL_TESTS();
}
