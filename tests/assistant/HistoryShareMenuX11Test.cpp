// The share menu on the real X server: it opens at the pointer and a click copies the Markdown.
#include "ModelFixture.h"
#include "X11Desktop.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class HistoryShareMenuX11 : public ModelFixture {};

} // namespace

TEST_F(HistoryShareMenuX11, OpensAtThePointerAndCopyFillsTheClipboard) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = "Budget review";
    s.startedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);
    s.summary = "Ship in May.";
    s.lines = {{QUuid::createUuid(), "Them", "Shall we start?", s.startedAt, std::nullopt}};
    AssistantModel &m = makeModel(false);
    QGuiApplication::clipboard()->setText("before");

    const QPoint pointer(420, 310);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(pointer.x()), QString::number(pointer.y())}));
    ASSERT_TRUE(waitFor([&] { return QCursor::pos() == pointer; }));
    m.share(s);
    QMenu *menu = ClosureMenu::current();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->geometry().topLeft(), pointer);

    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Copy as Markdown");
    const QPoint target = menu->mapToGlobal(menu->actionGeometry(items[0]).center());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(target.x()), QString::number(target.y())}));
    ASSERT_TRUE(waitFor([&] { return menu->activeAction() == items[0]; }));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == AssistantModel::markdown(s); }))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return !menu->isVisible(); }));
}
