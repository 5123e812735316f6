// Reading a file under a cap: the whole small file, a refusal past the cap, and no more memory
// than the file needs however high the cap.
#include "platform/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pevrix;

TEST(RegularFileTest, ReadsUnderTheCapWithTheRoomTheFileNeeds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("small");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200 * 1024, 'x')); // more than one piece
    file.close();

    struct Row {
        qint64 cap;
        bool read;
    };
    for (const Row &row :
         {Row{-1, true}, Row{200 * 1024, true}, Row{64 * 1024 * 1024, true}, Row{200 * 1024 - 1, false}}) {
        SCOPED_TRACE(row.cap);
        const RegularFile::Content c = RegularFile::read(path, row.cap);
        ASSERT_EQ(c.bytes.has_value(), row.read);
        if (!row.read) {
            EXPECT_EQ(c.problem, RegularFile::Problem::TooLarge);
            continue;
        }
        EXPECT_EQ(c.bytes->size(), 200 * 1024);
        EXPECT_LT(c.bytes->capacity(), 1024 * 1024);
    }
}
