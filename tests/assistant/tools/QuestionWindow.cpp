// A separate program for the screenshot test: one window with a quiz question on it, at a known
// place; prints "ready <window id>" once it is on screen. Runs until it is killed.
//   pevrix_question_window X Y WIDTH HEIGHT
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int x = args.value(1, "100").toInt(), y = args.value(2, "100").toInt();
    const int w = args.value(3, "1000").toInt(), h = args.value(4, "400").toInt();
    QLabel label("Question 1\nWhich planet is known as the Red Planet?\nA. Venus\nB. Mars\nC. Jupiter");
    label.setWindowTitle("pevrix-question-window");
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setMargin(24);
    QFont font("DejaVu Sans");
    font.setPixelSize(32);
    label.setFont(font);
    label.setStyleSheet("QLabel { background: white; color: black; }");
    label.setGeometry(x, y, w, h);
    label.show();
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
