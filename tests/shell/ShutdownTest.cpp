// The end of the application while the screen's text is being read: the reading is cancelled and
// waited for before the services go, so the process ends cleanly at any moment of it.
#include "RunProgram.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pevrix;

TEST(Shutdown, QuittingDuringAScreenReadingEndsTheProcessCleanly) {
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"config", "data", "state", "cache"})
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString(name).toUpper()), profile.path() + "/" + name);
    struct Case {
        const char *delayMs;
        bool cold; // the recognisers are still loading
    };
    for (const Case c : {Case{"0", false},
                         {"20", false},
                         {"50", false},
                         {"100", false},
                         {"200", false},
                         {"0", true},
                         {"50", true},
                         {"200", true}}) {
        QStringList args{c.delayMs};
        if (c.cold) args.append("cold");
        EXPECT_EQ(test::runProgram(PEVRIX_QUIT_READING, args, 60000, env), 0)
            << "quit " << c.delayMs << " ms into the reading" << (c.cold ? " while loading" : "");
    }
}
