// A second process hands its link to the running one and exits.
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/SingleInstance.h"

#include <QProcess>

using namespace pevrix;
using namespace pevrix::test;

namespace {
// A crash comes back as -1, a number the tool itself doesn't return, so it can't be mistaken for
// 0, 2, 3 or 4.
int runTool(const QString &link) {
    QProcess tool;
    tool.start(PEVRIX_OPEN_URL_TOOL, {link});
    waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000);
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}
} // namespace

TEST_F(TempHomeTest, ASecondProcessHandsItsLinkToTheRunningOne) {
    // This has to run before start() below: with an instance running, the tool would return 0.
    EXPECT_EQ(runTool("pevrix://signin"), 3) << "nobody running: the tool would have become the program";

    SingleInstance running(home.paths());
    QList<QByteArray> received;
    running.onMessage = [&](const QByteArray &m) { received.append(m); };
    ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
    EXPECT_EQ(runTool("pevrix://auth?code=a%20b&state=s"), 0);
    // The tool's exit status doesn't show that onMessage has run here, and first() needs a
    // non-empty list.
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), "pevrix://auth?code=a%20b&state=s");
}
