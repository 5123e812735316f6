#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace pevrix::Entry {

struct Arguments {
    std::optional<QString> snapshot; // the folder after the first "--snapshot"
    bool relaunched = false;
    bool updateNow = false; // "--update-now": check at once and install what is found
    // What a later start hands to the running one: the first pevrix: link, else "reopen".
    QByteArray message;
    bool hasLink = false;
};
// The command line, the program path first.
Arguments parse(const QStringList &arguments);

// The single-instance name of the profile (its config folder), so two profiles never trade links.
QString instanceName(const QString &configHome);

// The program: returns the exit status.
int run(int argc, char **argv);

} // namespace pevrix::Entry
