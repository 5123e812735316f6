#pragma once
// The history and saved-session screens over a real model, real session files and a real
// calendar service in a temporary home; modal questions answered by a script.

#include "../platform/IcsFixture.h"
#include "OverlayFixture.h"
#include "assistant/AudioSource.h"
#include "overlay/HistoryList.h"
#include "overlay/SessionPage.h"
#include "overlay/TranscriptView.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/Modals.h"
#include "viewkit/PlainButton.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace pevrix::test {

// A side that records nothing: starts on the next turn of the event loop and stays quiet.
class QuietSource : public AudioSource {
public:
    void start(Started started) override {
        auto alive = m_alive;
        QMetaObject::invokeMethod(
            qApp,
            [alive, started] {
                if (*alive) started(std::nullopt);
            },
            Qt::QueuedConnection);
    }
    void stop() override { *m_alive = false; }
    ~QuietSource() override { stop(); }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class HistoryTest : public OverlayTest {
protected:
    HistoryTest() { AppSettings(prefs).setSaveChats(false); }

    OverlayView &open(bool onScreen = false) {
        if (!account) signedIn();
        AssistantModel::Services services{prefs, sessions, modes, clock, screen, api, &calendar};
        services.audio = [](const QString &) { return std::make_unique<QuietSource>(); };
        model = std::make_unique<AssistantModel>(services);
        OverlayView &v = makeView(true, onScreen);
        v.setModals(modals);
        v.now = [this] { return clock.now(); };
        return v;
    }

    MeetingSession save(const QString &title, const QDateTime &start, const QString &summary = {},
                        int lines = 3) {
        MeetingSession s;
        s.id = QUuid::createUuid();
        s.title = title;
        s.startedAt = start;
        s.endedAt = start.addSecs(40 * 60);
        s.summary = summary;
        for (int i = 0; i < lines; ++i)
            s.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You",
                            QStringLiteral("%1, line %2 of the talk.").arg(title).arg(i + 1),
                            start.addSecs(i * 20), std::nullopt});
        EXPECT_TRUE(sessions.save(s));
        return s;
    }
    // Sessions an hour apart, newest first by start, from an hour before the clock.
    QList<MeetingSession> saveMany(int count) {
        QList<MeetingSession> out;
        for (int i = 0; i < count; ++i)
            out << save(QStringLiteral("Sync %1").arg(i + 1), clock.now().addSecs(-(i + 1) * 3600));
        return out;
    }

    // Opens the history the way the toolbar does and waits for the list read from disk.
    void openHistory() {
        model->openHistory();
        ASSERT_TRUE(waitFor([&] { return !sessions.isReloading(); }));
        settle();
    }

    HistoryList &list() const { return *view->history(); }
    qsizetype rowOf(const QUuid &id) const {
        const auto &rows = list().rows();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].session == id) return i;
        return -1;
    }
    qsizetype rowOfKind(HistoryListRows::Row::Kind kind) const {
        const auto &rows = list().rows();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind) return i;
        return -1;
    }
    // A row's box in the view's coordinates.
    QRectF inView(const QRectF &box) const {
        return QRectF(list().mapTo(view.get(), box.topLeft().toPoint()), box.size());
    }
    // Whether the whole of row `index` lies inside the body's visible area.
    bool rowVisible(qsizetype index) const {
        const QRectF row = list().rowRect(index).translated(list().pos());
        const int top = view->body()->verticalScrollBar()->value();
        return row.top() >= top && row.bottom() <= top + view->body()->viewport()->height();
    }
    void clickRow(qsizetype index) {
        QTest::mouseClick(&list(), Qt::LeftButton, {}, list().rowRect(index).center().toPoint());
        settle();
    }
    bool clickFooter(const QString &title) {
        PlainButton *b = view->sessionFooter()->button(title);
        if (!b || !b->isVisible()) return false;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
        return true;
    }

    void writeCalendar(const QList<QByteArray> &events) {
        home.writeFile(QStringLiteral("data/Pevrix/calendars/work.ics"), icsCalendar(events));
    }
    void refreshCalendar() {
        calendar.refresh();
        ASSERT_TRUE(waitFor([&] { return calendar.isConnected() && !calendar.upcoming().isEmpty(); }));
        settle();
    }

    RecordingModals modals;
};

} // namespace pevrix::test
