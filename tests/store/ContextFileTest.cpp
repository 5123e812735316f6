/*
 * Loads small files written to a temporary home and checks that each gives either a named text
 * with an id or an error message, not both. Text files keep their surrounding whitespace, while
 * HTML files are reduced to their visible text.
 */
#include "store/ContextFile.h"

#include "TempHome.h"

using namespace pevrix;
using pevrix::test::TempHomeTest;

using ContextFileTest = TempHomeTest;

TEST_F(ContextFileTest, LoadKeepsNameAndUntrimmedTextAndRejectsBlankOrNonUtf8) {
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *text; // nullptr: nothing, for the reason below
        const char *error = nullptr;
    };
    // The UTF-16 row gives its length because its zero bytes would otherwise end the string early.
    // The upper-case "PAGE.HTML" shows that the extension's case doesn't matter.
    const Case cases[] = {
        {"notes.txt", "  Agenda\n- budget\n", "  Agenda\n- budget\n"},
        {"README", "plain", "plain"},
        {"blank.md", " \n\t \r\n ", nullptr, "The file holds no text."},
        {"utf16.txt",
         QByteArray("\xFF\xFE"
                    "h\0i\0",
                    6),
         nullptr, "The file is not UTF-8 text."},
        {"latin1.txt", "caf\xE9", nullptr, "The file is not UTF-8 text."},
        {"PAGE.HTML", "<html><body><p>Hello <b>there</b></p></body></html>", "Hello there"},
        {"empty.html", "<html><body> <p> </p></body></html>", nullptr, "The file holds no text."},
    };
    for (const Case &c : cases) {
        const QString path = home.root() + "/docs/" + c.name;
        home.writeFile(path, c.bytes);
        const LoadedContextFile loaded = ContextFile::load(path);
        const auto &file = loaded.file;
        SCOPED_TRACE(c.name);
        if (!c.text) {
            EXPECT_FALSE(file);
            EXPECT_EQ(loaded.error, c.error);
            continue;
        }
        // Stops the test here on failure, before the empty result is dereferenced below.
        ASSERT_TRUE(file);
        EXPECT_TRUE(loaded.error.isEmpty());
        EXPECT_EQ(file->name, c.name);
        EXPECT_EQ(file->text, c.text);
        EXPECT_FALSE(file->id.isNull());
    }
    const LoadedContextFile missing = ContextFile::load(home.root() + "/docs/missing.txt");
    EXPECT_FALSE(missing.file);
    EXPECT_TRUE(missing.error.startsWith("The file could not be read: ")) << missing.error.toStdString();
    // Loading the same unchanged file twice gives two ids, so an id can't serve to recognise a
    // file again.
    EXPECT_NE(ContextFile::load(home.root() + "/docs/notes.txt").file->id,
              ContextFile::load(home.root() + "/docs/notes.txt").file->id);
}
