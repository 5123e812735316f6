// The share menu on the real X server: it opens at the pointer and a click copies the Markdown.
#include "ModelFixture.h"
#include "X11Desktop.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class HistoryShareMenuX11 : public ModelFixture {};

// A window that notes where Qt last saw the pointer move over it.
struct PointerWatch : QWidget {
    QPoint seen;
    PointerWatch() { setMouseTracking(true); }
    void mouseMoveEvent(QMouseEvent *e) override { seen = e->globalPosition().toPoint(); }
};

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

    // The user opens the menu from a window of ours under the pointer, so Qt has seen the pointer
    // there: a menu measures the pointer's moves from where Qt last saw it, which an earlier run in
    // this process may have left on the item.
    const QPoint pointer(420, 310);
    PointerWatch under;
    under.setGeometry(QRect(pointer - QPoint(60, 30), QSize(120, 60)));
    under.show();
    ASSERT_TRUE(waitFor([&] { return under.windowHandle() && under.windowHandle()->isExposed(); },
                        [&] { return describeWindow(&under); }));
    const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    ASSERT_TRUE(xdotool(QStringList{"mousemove", "--sync"} + at(pointer + QPoint(8, 8)) +
                        QStringList{"mousemove", "--sync"} + at(pointer)));
    ASSERT_TRUE(waitFor([&] { return QCursor::pos() == pointer && under.seen == pointer; },
                        [&] {
                            return QString("the pointer at %1, Qt saw it at %2")
                                .arg(rectText(QRect(QCursor::pos(), QSize())),
                                     rectText(QRect(under.seen, QSize())));
                        }));
    m.share(s);
    QMenu *menu = ClosureMenu::current();
    ASSERT_NE(menu, nullptr);
    const auto seen = [&] { return describeWindow(menu); };
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, seen));
    EXPECT_EQ(menu->geometry().topLeft(), pointer);

    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Copy as Markdown");
    const QPoint target = menu->mapToGlobal(menu->actionGeometry(items[0]).center());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(target.x()), QString::number(target.y())}));
    ASSERT_TRUE(waitFor([&] { return menu->activeAction() == items[0]; },
                        [&] {
                            return QString("active item \"%1\"; ")
                                       .arg(menu->activeAction() ? menu->activeAction()->text() : "") +
                                   seen();
                        }));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == AssistantModel::markdown(s); }))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return !menu->isVisible(); }, seen));
}
