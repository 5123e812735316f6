// Does what a second Pevrix started with a link does: hands the link to the running one.
// Exit status: 0 handed over, 3 no Pevrix was running, 4 failed.
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: pevrix-open-url <pevrix://…>\n");
        return 2;
    }
    // A later start reads its profile from the environment, as the program does.
    pevrix::SingleInstance instance(pevrix::Paths::fromEnvironment());
    switch (instance.start(args[1].toUtf8())) {
    case pevrix::SingleInstance::Role::Forwarded:
        return 0;
    case pevrix::SingleInstance::Role::Primary:
        return 3;
    case pevrix::SingleInstance::Role::Busy:
    case pevrix::SingleInstance::Role::Elsewhere:
    case pevrix::SingleInstance::Role::Failed:
        return 4;
    }
    return 4;
}
