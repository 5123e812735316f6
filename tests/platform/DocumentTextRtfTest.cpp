/*
 * Runs RtfText::toPlainText over a table of RTF strings and the text each must give, then over
 * input that is not RTF and must give no value.
 */
#include "platform/RtfText.h"

#include <gtest/gtest.h>

using namespace pevrix;

TEST(RtfText, PlainText) {
    struct Case {
        QByteArray rtf;
        QString text;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi Hello\par World})", "Hello\nWorld"},
        {"  \n{\\rtf1\\ansi\\deff0 one\\line two\\tab three\\par\n}", "one\ntwo\tthree\n"},
        {R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'93q\'94})", QString::fromUtf8("café “q”")},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", QString::fromUtf8("При")},
        {R"({\rtf1\uc1 \u8364?5 \u-10179?\u-8694?!})", QString::fromUtf8("€5 😊!")},
        {R"({\rtf1\uc2\u233 XXy{\uc0\u233 z}\u233\'3f\'3fw})", QString::fromUtf8("éyézéw")},
        {R"({\rtf1{\fonttbl{\f0\fswiss Helvetica;}}{\colortbl;\red255\green0\blue0;}{\*\generator Writer 1.0;})"
         R"({\info{\title Secret title}}{\stylesheet{\s0 Normal;}}{\pict\pngblip 89504e47}\f0\fs24 Body})",
         "Body"},
        {R"({\rtf1 {\field{\*\fldinst HYPERLINK "https://example.test"}{\fldrslt link text}}.})",
         "link text."},
        {R"({\rtf1 a\{b\}c\\d\~e\-f\_g})", QString::fromUtf8("a{b}c\\d\u00A0ef\u2011g")},
        {R"({\rtf1 x\emdash y\endash z\bullet\lquote q\rquote\ldblquote w\rdblquote})",
         QString::fromUtf8("x—y–z•‘q’“w”")},
        {"{\\rtf1 a{\\*\\blipuid\\bin3 }}}}b}", "ab"},
        {R"({\rtf1 \b bold\b0  \i italic\i0\par})", "bold italic\n"},
        {R"({\rtf1 unclosed)", "unclosed"},
    };
    for (const Case &c : cases) {
        const auto text = RtfText::toPlainText(c.rtf);
        // Stops the test here, since the next line dereferences the value.
        ASSERT_TRUE(text) << c.rtf.constData();
        EXPECT_EQ(*text, c.text) << c.rtf.constData();
    }
    // Empty input is refused too, not read as an empty document.
    for (const QByteArray &notRtf : {QByteArray("hello"), QByteArray(""), QByteArray("{\\rtx1 a}")})
        EXPECT_FALSE(RtfText::toPlainText(notRtf)) << notRtf.constData();
}
