#pragma once

#include "RunProgram.h"

// Helpers of the tests that run on the test environment's X server.
#include "WaitFor.h"
#include "platform/Ewmh.h"
#include "platform/WindowTraits.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace pevrix::test {

// Runs xdotool with the arguments and waits for it; true when it succeeded.
inline bool xdotool(const QStringList &args) {
    return runProgram("xdotool", args, 10000) == 0;
}

inline QString rectText(const std::optional<QRect> &r) {
    return r ? QString("%1,%2 %3x%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()) : "nowhere";
}

// What Qt and the X server say of a window: the words of a desktop wait that gave up.
inline QString describeWindow(const QWidget *w) {
    if (!w) return "no window";
    QString text = QString("%1 (Qt: %2%3, at %4")
                       .arg(w->metaObject()->className(), w->isVisible() ? "visible" : "hidden",
                            w->windowHandle() && w->windowHandle()->isExposed() ? ", exposed" : "",
                            rectText(w->geometry()));
    if (QApplication::activeWindow() == w) {
        const QWidget *focus = QApplication::focusWidget();
        text += QString(", active, focus in ") + (focus ? focus->metaObject()->className() : "nothing");
    }
    if (!w->testAttribute(Qt::WA_WState_Created)) return text + "; no X window)";
    const auto id = Ewmh::WindowId(w->winId());
    const auto active = Ewmh::activeWindow();
    return text + QString("; X: window 0x%1 %2, at %3, states [%4], %5)")
                      .arg(QString::number(id, 16), Ewmh::isViewable(id) ? "viewable" : "not viewable",
                           rectText(Ewmh::clientGeometry(id)), QString(Ewmh::states(id).join(' ')),
                           active == id ? QString("the active window")
                                        : "active window 0x" + QString::number(active.value_or(0), 16));
}

// Sends a report of the window manager's (`send`, true when sent) until `taken` holds, once every
// 200 ms: Qt merges reports that arrive together, and the window manager's own may come with ours.
inline testing::AssertionResult reportUntilTaken(const std::function<bool()> &send,
                                                 const std::function<bool()> &taken,
                                                 const std::function<QString()> &describe) {
    QDeadlineTimer next(0);
    bool sent = true;
    return waitFor(
        [&] {
            if (taken()) return true;
            if (next.hasExpired()) {
                sent = send() && sent;
                next.setRemainingTime(200);
            }
            return false;
        },
        [&] { return QString(sent ? "" : "a report could not be sent; ") + describe(); });
}

// Counts the events of one type that reach what it is installed on.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type) {}
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == m_type) ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// Puts the shown frameless window `w` at `where` and waits until the X server has it there and Qt
// agrees. Meanwhile the window manager may place it elsewhere or report it at its frame's origin,
// as chance of timing has it; Qt takes the server's word through the program's own mend, and a
// place other than `where` is asked for again, so a test starts from a known place.
inline testing::AssertionResult placeWindow(QWidget &w, QRect where) {
    const auto id = Ewmh::WindowId(w.winId());
    QDeadlineTimer nextAsk(0);
    return waitFor(
        [&] {
            WindowTraits::syncPosition(&w);
            if (Ewmh::clientGeometry(id) == where && w.geometry() == where) return true;
            if (nextAsk.hasExpired()) {
                w.setGeometry(where);
                nextAsk.setRemainingTime(500);
            }
            return false;
        },
        [&] { return "wanted at " + rectText(where) + "; " + describeWindow(&w); });
}

// The helper program of tests/support/tool_capture_helper.cpp: a window of another process with known text.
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
    testing::AssertionResult activate() const {
        if (!m_window) return testing::AssertionFailure() << "the helper window did not show";
        if (!xdotool({"windowactivate", QString::number(m_window)}))
            return testing::AssertionFailure() << "xdotool failed";
        return waitFor([&] { return Ewmh::activeWindow() == m_window; },
                       [&] {
                           return QString("active window 0x%1, not the helper's 0x%2")
                               .arg(QString::number(Ewmh::activeWindow().value_or(0), 16),
                                    QString::number(m_window, 16));
                       });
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
