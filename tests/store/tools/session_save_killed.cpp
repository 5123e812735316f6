// Saves a session, then saves it again with one more line and stops for good with that save's
// bytes written beside the file but not yet in its place, as a kill during a slow disk's sync
// finds it. Prints "staged" then; the test kills it.
// Usage: session_save_killed UUID   (the profile comes from the XDG folders of the environment)
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "store/SessionStore.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

using namespace pevrix;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    SessionStore store(Paths::fromEnvironment());
    MeetingSession s;
    s.id = QUuid::fromString(QString::fromLatin1(argv[1]));
    s.title = QStringLiteral("Standup");
    s.startedAt = QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9), Qt::UTC);
    s.lines.append({QUuid::createUuid(), QStringLiteral("You"), QStringLiteral("first"), s.startedAt, {}});
    if (!store.save(s)) return 3;
    s.lines.append({QUuid::createUuid(), QStringLiteral("Them"), QStringLiteral("second"), s.startedAt, {}});
    store.writeFile = [](const QString &path, const QByteArray &bytes) {
        static AtomicFile::Staged staged;
        staged = AtomicFile::stage(path, bytes, {.access = AtomicFile::Access::Private});
        std::puts(staged.result() ? "staged" : "not staged");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
        return QString();
    };
    (void)store.save(s);
    return 0;
}
