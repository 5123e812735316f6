#include "platform/FolderSwap.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pevrix;

// Found before an update is downloaded: folders a rename can't take away.
TEST(FolderSwap, MountPointsCantBeMoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("install")));
    EXPECT_EQ(FolderSwap::unmovable(dir.filePath("install")), "");
    for (const char *mounted : {"/", "/proc"})
        EXPECT_EQ(FolderSwap::unmovable(mounted), QString(mounted) + " is a mount point") << mounted;
    EXPECT_NE(FolderSwap::unmovable(dir.filePath("missing")), "");
}
