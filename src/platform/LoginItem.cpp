/*
 * Turns starting at login on or off by writing or deleting one desktop entry, and tells whether it
 * is on by parsing that file again. Nothing but the path is kept in memory, so a change made by a
 * desktop tool shows at the next isEnabled(). Turning it on writes the running program's own path,
 * which execLine first quotes and then escapes.
 */
#include "LoginItem.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pevrix {

LoginItem::LoginItem(const Paths &paths)
    : m_entryPath(paths.autostartFolder() + "/app.pevrix.overlay.desktop") {}

QString LoginItem::execLine(const QString &program) {
    // An argument with reserved characters is quoted, with ", `, $ and \ escaped inside; the
    // string-value escape then doubles every backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = program.isEmpty();
    for (QChar c : program)
        if (reserved.contains(c)) needsQuotes = true;
    QString arg = program;
    if (needsQuotes) {
        QString quoted;
        for (QChar c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        arg = '"' + quoted + '"';
    }
    // Runs over the quoted argument, not the bare program, so that backslashes added by the
    // quoting are doubled too: /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b". A percent sign
    // starts a field code in Exec, hence its doubling.
    QString value;
    for (QChar c : arg) {
        if (c == '\\')
            value += QStringLiteral("\\\\");
        else if (c == '\n')
            value += QStringLiteral("\\n");
        else if (c == '\t')
            value += QStringLiteral("\\t");
        else if (c == '%')
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

bool LoginItem::isEnabled() const {
    // Desktop tools turn an entry off by keeping it with Hidden=true or
    // X-GNOME-Autostart-enabled=false; only the main group counts.
    QFile f(entryPath());
    if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly)) return false;
    bool inMainGroup = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // Keys in another group, such as an action's, say nothing about the entry itself.
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inMainGroup || eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    // A read error may have hidden a line that turns the entry off, so it counts as not enabled.
    return f.error() == QFileDevice::NoError;
}

std::optional<QString> LoginItem::set(bool on) const {
    const QString path = entryPath();
    if (!on) {
        // An entry that does not exist is already off: success, not an error.
        if (!QFileInfo::exists(path) || QFile::remove(path)) return std::nullopt;
        return QCoreApplication::translate("LoginItem", "Could not remove %1.").arg(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QCoreApplication::translate("LoginItem", "Could not create the folder %1.")
            .arg(QFileInfo(path).absolutePath());
    // Writes to a temporary file that takes the entry's place at commit(), so a failure leaves an
    // earlier entry whole. A failed write() makes commit() fail too, so its own result is not
    // looked at.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QCoreApplication::translate("LoginItem", "Could not write %1: %2").arg(path, f.errorString());
    const QString program = QCoreApplication::applicationFilePath();
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Pevrix\n"
                      "Comment=Real-time desktop assistant\n"
                      "Icon=app.pevrix.overlay\n"
                      "Exec=" +
                      execLine(program).toUtf8() +
                      "\n"
                      "Terminal=false\n"
                      "X-GNOME-Autostart-enabled=true\n";
    f.write(text);
    if (!f.commit())
        return QCoreApplication::translate("LoginItem", "Could not write %1: %2").arg(path, f.errorString());
    return std::nullopt;
}

} // namespace pevrix
