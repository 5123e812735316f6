// A separate program for the screenshot tests: shows one window with known text at a known place
// and prints "ready <window id>" once it is on screen. Runs until it is killed.
//   pevrix_capture_helper X Y WIDTH HEIGHT [TEXT [PIXEL_SIZE]]   ("|" in TEXT starts a line)
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <xcb/xcb.h>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int x = args.value(1, "200").toInt(), y = args.value(2, "150").toInt();
    const int w = args.value(3, "900").toInt(), h = args.value(4, "360").toInt();
    const QString text = args.value(
        5, "Quarterly budget review|Seventy percent opened the update|Three open questions remain");
    QLabel label(QString(text).replace(u'|', u'\n'));
    label.setWindowTitle("pevrix-capture-helper");
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setMargin(24);
    QFont font("DejaVu Sans");
    font.setPixelSize(args.value(6, "30").toInt());
    label.setFont(font);
    label.setStyleSheet("QLabel { background: white; color: black; }");
    label.setGeometry(x, y, w, h);
    label.show();
    // The server clears what a closed window uncovers to white at once, as a window with a
    // background of its own does: a screenshot taken while this process waits for the processor
    // shows white, never the pixels of a window that has gone.
    if (auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
        const uint32_t white = 0xffffff;
        xcb_change_window_attributes(x11->connection(), xcb_window_t(label.winId()), XCB_CW_BACK_PIXEL,
                                     &white);
        xcb_flush(x11->connection());
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!label.windowHandle() || !label.windowHandle()->isExposed()) return;
        poll.stop();
        std::printf("ready %llu\n", static_cast<unsigned long long>(label.winId()));
        std::fflush(stdout);
    });
    poll.start(20);
    return app.exec();
}
