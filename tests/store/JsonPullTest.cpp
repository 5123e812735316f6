#include "store/JsonPull.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace pevrix;

namespace {

bool skips(const std::string &json) {
    JsonPull r(json);
    return r.skipValue() && r.atEnd();
}

std::optional<QString> text(const std::string &json) {
    JsonPull r(json);
    QString out;
    if (!r.string(out) || !r.atEnd()) return std::nullopt;
    return out;
}

std::string nested(int arrays, const std::string &inner) {
    return std::string(size_t(arrays), '[') + inner + std::string(size_t(arrays), ']');
}

} // namespace

TEST(JsonPull, NestingIsCapped) {
    EXPECT_TRUE(skips(nested(JsonPull::maxDepth, "1")));
    EXPECT_FALSE(skips(nested(JsonPull::maxDepth + 1, "1")));
    EXPECT_TRUE(skips(nested(JsonPull::maxDepth + 1, "")));
    EXPECT_FALSE(skips("{\"a\":" + nested(JsonPull::maxDepth, "{}") + "}"));
    // Far past the cap: refused without running out of stack.
    EXPECT_FALSE(skips(std::string(1'000'000, '[')));
}

TEST(JsonPull, Utf8IsValidatedWhereverAStringIs) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xEF\xBF\xBE", true},      // a noncharacter is still UTF-8
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xF0\x80\x80\xAF", false}, // overlong
        {"\xED\xA0\x80", false},     // an encoded surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xE2\x82", false},         // cut short
        {"\x80", false},             // a lone continuation byte
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"abcdefgh\xC3(", false}, // a bad byte after a whole plain word
    };
    for (const Case &c : cases) {
        const std::string s = "\"" + c.bytes + "\"";
        EXPECT_EQ(text(s).has_value(), c.valid) << s;
        EXPECT_EQ(skips("[" + s + ",\"a\\n\"]"), c.valid) << s;            // skipped
        EXPECT_EQ(skips("{" + s + ":1}"), c.valid) << s;                   // a key
        EXPECT_EQ(skips("{\"k\\u0041" + c.bytes + "\":1}"), c.valid) << s; // an escaped key
    }
    EXPECT_EQ(*text("\"caf\xC3\xA9 \xF0\x9F\x98\x80\""), QString::fromUtf8("caf\u00e9 \U0001F600"));
}

// Each string ends, stops or breaks at every offset around the eight-byte scan.
TEST(JsonPull, StringsAreReadAtEveryOffset) {
    for (size_t n = 0; n < 20; ++n) {
        const std::string plain(n, 'x');
        EXPECT_EQ(text("\"" + plain + "\""), QString::fromStdString(plain)) << n;
        EXPECT_EQ(text("\"" + plain + "\\\"" + plain + "\""), QString::fromStdString(plain + '"' + plain))
            << n;
        EXPECT_EQ(text("\"" + plain + "\xC3\xA9\""), QString::fromUtf8(plain + "\xC3\xA9")) << n;
        EXPECT_FALSE(text("\"" + plain + "\x1F" + "abcdefgh\"")) << n;
        EXPECT_FALSE(text("\"" + plain + "\x7F\x80" + "abcdefgh\"")) << n; // DEL is text; 0x80 is not
        EXPECT_FALSE(text("\"" + plain)) << n;
        EXPECT_FALSE(text("\"" + plain + "\\")) << n;
    }
    EXPECT_EQ(text("\"a\x7F\""), QString::fromUtf8("a\x7F"));
}

TEST(JsonPull, EscapesAreTakenAsTheyStand) {
    // U+FEFF inside a string is text, at its start and after an escape too; only a raw one opening
    // a string without escapes is taken as a byte order mark, as Qt's reader does.
    EXPECT_EQ(text("\"\xEF\xBB\xBFx\\n\xEF\xBB\xBFy\""),
              QChar(0xFEFF) + QStringLiteral("x\n") + QChar(0xFEFF) + QStringLiteral("y"));
    EXPECT_EQ(text(R"("\ufeff")"), QString(QChar(0xFEFF)));
    EXPECT_EQ(text("\"\xEF\xBB\xBFx\xEF\xBB\xBF\""), QStringLiteral("x") + QChar(0xFEFF));
    // A lone surrogate escape is kept as the unit it names.
    EXPECT_EQ(text(R"("a\ud83db")"), QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"));
    EXPECT_EQ(text(R"("\u0000")"), QString(QChar(0)));
    for (const char *bad : {R"("\u12G4")", R"("\u123")", R"("\U0041")", R"("\x41")", R"("\')", "\"\\\x01\""})
        EXPECT_FALSE(text(bad)) << bad;
}

TEST(JsonPull, ValuesFollowTheGrammar) {
    struct Case {
        const char *json;
        bool valid;
    };
    const Case cases[] = {
        {"0", true},
        {"-0", true},
        {"12", true},
        {"1.5e+3", true},
        {"2E-2", true},
        {"-", false},
        {"+1", false},
        {".5", false},
        {"1e", false},
        {"1e+", false},
        {"00", false},
        {"1.e3", false},
        {"0x1", false},
        {"true", true},
        {"nul", false},
        {"True", false},
        {"[]", true},
        {"[1 2]", false},
        {"[,]", false},
        {"{}", true},
        {"{\"a\"}", false},
        {"{\"a\":1,\"a\":2}", true},
        {"{1:2}", false},
        {"", false},
        {" \t\r\n1 ", true},
        {"1 2", false},
        // A number must fit a double, as Qt's reader requires.
        {"1e308", true},
        {"1e309", false},
        {"-1e999", false},
        {"2.5e-324", true},
        {"2.4e-324", false},
        {"0e999", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(skips(c.json), c.valid) << c.json;
}

TEST(JsonPull, KeysComeDecodedAndInOrder) {
    JsonPull r(R"({"a":1,"\u00e9\n":[{"x":2}],"a":"z","caf)"
               "\xC3\xA9"
               R"(":null})");
    ASSERT_TRUE(r.beginObject());
    QByteArrayView key;
    QStringList keys;
    while (r.nextKey(key)) {
        keys << QString::fromUtf8(key);
        ASSERT_TRUE(r.skipValue());
    }
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(keys, QStringList({"a", QString::fromUtf8("\u00e9\n"), "a", QString::fromUtf8("caf\u00e9")}));
}
