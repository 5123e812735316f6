#include "store/ContextFile.h"

#include "TempHome.h"

using namespace pevrix;
using pevrix::test::TempHomeTest;

using ContextFileTest = TempHomeTest;

TEST_F(ContextFileTest, LoadKeepsNameAndUntrimmedTextAndRejectsBlankOrNonUtf8) {
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *text; // nullptr: nothing
    };
    const Case cases[] = {
        {"notes.txt", "  Agenda\n- budget\n", "  Agenda\n- budget\n"},
        {"README", "plain", "plain"},
        {"blank.md", " \n\t \r\n ", nullptr},
        {"utf16.txt",
         QByteArray("\xFF\xFE"
                    "h\0i\0",
                    6),
         nullptr},
        {"latin1.txt", "caf\xE9", nullptr},
        {"PAGE.HTML", "<html><body><p>Hello <b>there</b></p></body></html>", "Hello there"},
        {"empty.html", "<html><body> <p> </p></body></html>", nullptr},
    };
    for (const Case &c : cases) {
        const QString path = home.root() + "/docs/" + c.name;
        home.writeFile(path, c.bytes);
        const auto file = ContextFile::load(path);
        SCOPED_TRACE(c.name);
        if (!c.text) {
            EXPECT_FALSE(file);
            continue;
        }
        ASSERT_TRUE(file);
        EXPECT_EQ(file->name, c.name);
        EXPECT_EQ(file->text, c.text);
        EXPECT_FALSE(file->id.isNull());
    }
    EXPECT_FALSE(ContextFile::load(home.root() + "/docs/missing.txt"));
    EXPECT_NE(ContextFile::load(home.root() + "/docs/notes.txt")->id,
              ContextFile::load(home.root() + "/docs/notes.txt")->id);
}
