// Another program holding a global shortcut: grabs ctrl+Return, says "held" (or "refused") on
// stdout, then keeps the grab until its stdin closes.
#include "platform/HotKeyGrabber.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    pevrix::HotKeyGrabber grabber;
    const bool held =
        grabber.grab(1, "RTRN", pevrix::HotKeyGrabber::Control) == pevrix::HotKeyGrabber::Result::Grabbed;
    std::printf(held ? "held\n" : "refused\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) app.quit();
    });
    return app.exec();
}
