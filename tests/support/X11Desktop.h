#pragma once

// Helpers of the tests that run on the test environment's X server.
#include "WaitFor.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace pevrix::test {

// Runs xdotool with the arguments and waits for it; true when it succeeded.
inline bool xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The helper program of tools/CaptureHelper.cpp: a window of another process with known text.
class HelperWindow {
public:
    // `program` is the helper's path, for programs built outside its folder.
    explicit HelperWindow(QRect geometry = {200, 150, 900, 360},
                          const QString &program = QCoreApplication::applicationDirPath() +
                                                   "/pevrix_capture_helper") {
        m_process.setProgram(program);
        m_process.setArguments({QString::number(geometry.x()), QString::number(geometry.y()),
                                QString::number(geometry.width()), QString::number(geometry.height())});
        m_process.start();
        QByteArray out;
        waitFor(
            [&] {
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            15000);
        if (out.startsWith("ready ")) m_window = out.mid(6).trimmed().toULongLong();
    }
    ~HelperWindow() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint64 window() const { return m_window; }
    qint64 pid() const { return m_process.processId(); }
    // Makes it the active window and waits for the window manager to agree.
    bool activate() const {
        return m_window && xdotool({"windowactivate", "--sync", QString::number(m_window)});
    }

    static constexpr const char *kText[] = {"Quarterly budget review", "Seventy percent opened the update",
                                            "Three open questions remain"};

private:
    QProcess m_process;
    quint64 m_window = 0;
};

inline QImage decodeJpegBase64(const QString &base64) {
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "JPG");
}

} // namespace pevrix::test
