// A separate program for the shutdown test: the program's own services read the text of a page
// full of lines off the GUI thread, and the application ends `DELAY` ms into the reading, as a
// quit from the tray would, through the program's shutdown sequence.
//   pevrix_quit_reading DELAY [cold]   (cold: the recognisers are still loading at the start)
#include "shell/AppServices.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTimer>

using namespace pevrix;

namespace {

QImage page() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int row = 0; row < 40; ++row)
        painter.drawText(
            40, 40 + row * 28,
            QStringLiteral("Line %1 of the quarterly budget review, seventy percent opened").arg(row));
    return image;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int delay = args.value(1, "0").toInt();
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    AppServices services(Paths::fromEnvironment(), secrets, opener);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&services] { services.stopBackgroundWork(); });
    ScreenshotResult shot;
    shot.picture = page();
    if (!args.contains("cold")) services.recognizer.warmUp();
    (void)services.screen.recognize(shot, 6000);
    QTimer::singleShot(delay, &app, &QCoreApplication::quit);
    return app.exec();
}
