/*
 * Checks the exact bytes of a multipart form body, the shape of generated boundaries and the
 * refusal of parts that contain the boundary. Parts are added one at a time, and each add reports
 * whether it was accepted, since a value holding the boundary could end its part early.
 */
#include "service/MultipartForm.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string_view>

using namespace pevrix;
using namespace std::literals;

TEST(MultipartForm, WritesEveryPartByteForByte) {
    MultipartForm form("B0");
    ASSERT_TRUE(form.addField("model", QString::fromUtf8("m\u00e9")));
    ASSERT_TRUE(form.addField("empty", ""));
    // The length is given because the data holds a NUL byte, where a plain C string would end.
    ASSERT_TRUE(form.addFile("file", "audio.wav", "audio/wav", QByteArray("RI\0\r\nFF", 7)));
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B0");
    // The sv suffix keeps the bytes after the embedded NUL in the expected text as well.
    const auto expected = "--B0\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\xC3\xA9\r\n"
                          "--B0\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n"
                          "--B0\r\nContent-Disposition: form-data; name=\"file\"; "
                          "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n"
                          "RI\0\r\nFF\r\n--B0--\r\n"sv;
    EXPECT_EQ(form.body(), QByteArray(expected.data(), qsizetype(expected.size())));
}

TEST(MultipartForm, RandomBoundaries) {
    const QByteArray a = MultipartForm::randomBoundary(), b = MultipartForm::randomBoundary();
    const QRegularExpression shape("^pevrix-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(shape.match(QString::fromLatin1(a)).hasMatch()) << a.constData();
    EXPECT_NE(a, b);
    // 7 characters of "pevrix-" plus 36 of the UUID.
    EXPECT_EQ(MultipartForm().boundary().size(), 43);
}

TEST(MultipartForm, RefusesValuesHoldingTheBoundary) {
    MultipartForm form("pevrix-X");
    ASSERT_TRUE(form.addField("model", "m"));
    EXPECT_FALSE(form.addField("prompt", "text\r\n--pevrix-X--\r\n"));
    EXPECT_FALSE(form.addField("prompt", "pevrix-X"));
    EXPECT_FALSE(form.addFile("file", "audio.wav", "audio/wav", "RIFF pevrix-X"));
    // Two accepted parts open with the boundary and the closing line repeats it, which makes the 3
    // counted below.
    EXPECT_TRUE(form.addField("prompt", "pevrix-Y"));
    // Refused parts leave no trace.
    EXPECT_EQ(form.body().count("pevrix-X"), 3);
}
