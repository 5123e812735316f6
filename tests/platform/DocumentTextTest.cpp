/*
 * Builds documents of each supported kind in a temporary home and checks the text or the error
 * that DocumentText::read gives for them. Zip and handPdf make the bytes, the fixture's write
 * stores them and returns the path, and textOf reads that path and keeps just the text.
 * PathVariable lets the .doc tests put a shell script in place of antiword. Later tests go past
 * the caps on file size, unpacked bytes, zip entries and text, and the last one repeats reads on
 * worker threads and compares them with reads made beforehand.
 */
#include "platform/DocumentText.h"

#include "TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <sys/stat.h>

using namespace pevrix;
using pevrix::test::TempHomeTest;

namespace {

// --- A small zip writer, enough for Word and OpenDocument files.

quint32 crc32(const QByteArray &data) {
    // The CRC-32 that zip uses, worked out bit by bit: it starts from all ones and is inverted at
    // the end, so empty data gives 0.
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // Without the cast a byte of 0x80 or more could be sign-extended and change the upper bits
        // of the sum.
        crc ^= uchar(ch);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in just for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One archive member. The constructor's defaults let a test write {name, data} for a stored
// member, add true to deflate it, and add a number to misstate its unpacked size.
struct ZipEntry {
    ZipEntry(QByteArray name, QByteArray data, bool deflate = false, std::optional<quint32> statedSize = {})
        : name(std::move(name))
        , data(std::move(data))
        , deflate(deflate)
        , statedSize(statedSize) {}
    QByteArray name;
    QByteArray data;
    bool deflate;
    std::optional<quint32> statedSize; // a size that lies about the content
};

// Grows two buffers side by side: m_body with the local headers and contents, m_central with the
// directory that points back into it. The offsets hold because bytes() puts m_body at the very
// start.
class Zip {
public:
    void add(const ZipEntry &e) {
        QByteArray stored = e.data;
        if (e.deflate) {
            const QByteArray z = qCompress(e.data, 9); // 4-byte length, zlib header, raw deflate, adler32
            // Zip wants the raw deflate stream, so the 4 length bytes and 2 zlib header bytes go
            // from the front and the 4 checksum bytes from the end: 6 skipped, 10 fewer in all.
            stored = z.mid(6, z.size() - 10);
        }
        // Just the unpacked size can be misstated; the packed size and the CRC stay those of the
        // real content, so a reader can still find its way through the archive.
        const quint32 size = e.statedSize.value_or(quint32(e.data.size()));
        // Taken before the body grows, because the directory must point at the start of this
        // member's local header.
        const quint32 offset = quint32(m_body.size());
        const quint16 method = e.deflate ? 8 : 0;
        m_body += u32(0x04034b50) + u16(20) + u16(0) + u16(method) + u16(0) + u16(0x21) + u32(crc32(e.data)) +
                  u32(quint32(stored.size())) + u32(size) + u16(quint16(e.name.size())) + u16(0) + e.name +
                  stored;
        m_central += u32(0x02014b50) + u16(20) + u16(20) + u16(0) + u16(method) + u16(0) + u16(0x21) +
                     u32(crc32(e.data)) + u32(quint32(stored.size())) + u32(size) +
                     u16(quint16(e.name.size())) + u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) +
                     e.name;
        ++m_count;
    }
    QByteArray bytes() const {
        // The end record gives the directory's size and then its offset, which is the body's size
        // since the directory follows the body directly.
        return m_body + m_central + u32(0x06054b50) + u16(0) + u16(0) + u16(m_count) + u16(m_count) +
               u32(quint32(m_central.size())) + u32(quint32(m_body.size())) + u16(0);
    }

private:
    // Zip fields are little-endian whatever the byte order of the machine.
    static QByteArray u16(quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray u32(quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    }
    QByteArray m_body, m_central;
    // The end record holds the count in 16 bits, so an archive made here can list at most 65535
    // members.
    quint16 m_count = 0;
};

QByteArray zipOf(std::initializer_list<ZipEntry> entries) {
    Zip z;
    for (const auto &e : entries)
        z.add(e);
    return z.bytes();
}

// The w:tab inside w:tabs defines a tab stop and must give no tab, unlike the one inside a run.
// The field code PAGE and the deleted word "gone" must not reach the text either.
const QByteArray kDocx = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr><w:r><w:t>Name</w:t></w:r><w:r><w:tab/><w:t xml:space="preserve">Value </w:t></w:r><w:r><w:br/><w:t>next line</w:t></w:r></w:p>
<w:p><w:r><w:fldChar w:fldCharType="begin"/><w:instrText>PAGE</w:instrText></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:t>Caf&#233; &amp; more</w:t></w:r></w:p>
</w:body></w:document>)";

// The text:s with a count of 3 stands for three spaces. The footnote and the comment sit between E
// and F, which must still come out joined.
const QByteArray kOdt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>
<text:h>Title</text:h><text:p>A<text:tab/>B<text:s text:c="3"/>C<text:line-break/>D <text:span>span</text:span></text:p>
<text:p>E<text:note><text:note-body><text:p>footnote</text:p></text:note-body></text:note><office:annotation><text:p>comment</text:p></office:annotation>F</text:p>
</office:text></office:body></office:document-content>)";

// A one-page PDF written by hand, of the given page size and content stream in Helvetica (/F1);
// `encrypt` adds a standard security handler whose user password is not empty, so the document
// opens only as locked.
QByteArray handPdf(bool encrypt, const QByteArray &content = "BT /F1 12 Tf 20 100 Td (Handmade text) Tj ET",
                   const QByteArray &size = "300 200") {
    // An object's number is its place in this list plus one, and the references such as 4 0 R are
    // written out by hand, so the order must not change.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
            "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Has to come last to be object 6, which the trailer names. The 64 hex digits of each entry
    // make 32 bytes.
    if (encrypt)
        objects << "<< /Filter /Standard /V 1 /R 2 /O <" + QByteArray(64, 'a') + "> /U <" +
                       QByteArray(64, 'b') + "> /P -4 >>";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs the byte at which each object starts, so it is noted
        // before the object is appended. The header takes 9 bytes, so the first offset is 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table counts one entry more than there are objects, for the free entry 0: five objects
    // give "0 6".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, hence the padding to ten digits and the space before
    // the newline: offset 9 becomes "0000000009 00000 n ".
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R";
    if (encrypt) pdf += " /Encrypt 6 0 R /ID [<" + QByteArray(32, 'c') + "> <" + QByteArray(32, 'c') + ">]";
    pdf += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// For tests that need no error message; an empty optional means the document was refused.
std::optional<QString> textOf(const QString &path, const DocumentText::Options &options = {}) {
    return DocumentText::read(path, options).text;
}

class DocumentTextTest : public TempHomeTest {
protected:
    // The name may contain a folder, as in Memo.rtfd/TXT.rtf.
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = home.root() + "/docs/" + name;
        home.writeFile(path, bytes);
        return path;
    }
};

// Sets PATH for the object's life.
class PathVariable {
public:
    explicit PathVariable(const QString &value)
        : m_old(qgetenv("PATH")) {
        qputenv("PATH", value.toUtf8());
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests get the old PATH back.
    ~PathVariable() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

} // namespace

TEST_F(DocumentTextTest, PlainFilesAreStrictUtf8) {
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> text;
    };
    // Bytes that are not valid UTF-8 refuse the whole file instead of giving replacement
    // characters. C0 AF is a two-byte form of "/", ED A0 80 encodes a surrogate, and E2 82 lacks
    // the last byte of a euro sign. The UTF-16 case states its length because the literal contains
    // zero bytes.
    const Case cases[] = {
        {"notes.txt", "line one\n\tline two \xE2\x82\xAC", QString::fromUtf8("line one\n\tline two €")},
        {"noext", "x", "x"},
        {"data.csv", "a,b", "a,b"},
        {"bom.txt", "\xEF\xBB\xBFhi", "hi"},
        {"utf16.txt", QByteArray("\xFF\xFEh\0i\0", 6), std::nullopt},
        {"latin1.md", "caf\xE9", std::nullopt},
        {"overlong.txt", "\xC0\xAF", std::nullopt},
        {"surrogate.txt", "\xED\xA0\x80", std::nullopt},
        {"truncated.txt", "ok \xE2\x82", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textOf(write(c.name, c.bytes)), c.text) << c.name;
    EXPECT_FALSE(textOf(home.root() + "/docs/missing.txt"));
    QDir().mkpath(home.root() + "/docs/folder.txt");
    EXPECT_FALSE(textOf(home.root() + "/docs/folder.txt"));
}

TEST_F(DocumentTextTest, Html) {
    const QByteArray page =
        "<html><head><title>Page title</title><style>p { color: red }</style></head><body>"
        "<h1>Heading</h1><p>One &amp; <b>two</b></p><img src=\"/etc/hostname\">"
        "<ul><li>item</li></ul></body></html>";
    for (const char *name : {"page.html", "page.htm", "PAGE.HTML", "Page.Htm"}) {
        const auto text = textOf(write(name, page));
        ASSERT_TRUE(text) << name;
        EXPECT_TRUE(text->contains("Heading\nOne & two")) << text->toStdString();
        EXPECT_TRUE(text->contains("item"));
        // The word appears just in the style sheet, which is not text of the page.
        EXPECT_FALSE(text->contains("color"));
    }
    // E9 on its own is not valid UTF-8, so the é comes out right only if the charset named in the
    // page is followed.
    const auto latin = textOf(
        write("latin.html", "<html><head><meta charset=\"iso-8859-1\"></head><body>caf\xE9</body></html>"));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->trimmed(), QString::fromUtf8("café"));
}

TEST_F(DocumentTextTest, Pdf) {
    const QString path = home.root() + "/docs/report.PDF";
    QDir().mkpath(home.root() + "/docs");
    {
        // The block ends before the file is read: the painter is destroyed first and finishes the
        // drawing, then the writer completes the file.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        QFont font("DejaVu Sans");
        font.setPointSize(14);
        painter.setFont(font);
        painter.drawText(QPointF(500, 800), "Quarterly budget review");
        writer.newPage();
        painter.drawText(QPointF(500, 800), "Second page");
    }
    const auto text = textOf(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("Quarterly budget review")) << text->toStdString();
    // Covers a missing second page too, since indexOf would then give -1.
    EXPECT_GT(text->indexOf("Second page"), text->indexOf("Quarterly"));

    EXPECT_EQ(textOf(write("hand.pdf", handPdf(false))).value_or("").trimmed(), "Handmade text");
    EXPECT_FALSE(textOf(write("locked.pdf", handPdf(true))));
    EXPECT_FALSE(textOf(write("broken.pdf", "%PDF-1.4\nthis is not a document")));
    EXPECT_FALSE(textOf(write("empty.pdf", "")));
}

TEST_F(DocumentTextTest, WordAndOpenDocument) {
    // The main member is deflated here and stored in the OpenDocument file below, so both zip
    // methods are read.
    const auto docx = textOf(write(
        "letter.docx", zipOf({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", kDocx, true}})));
    // Each paragraph ends in a newline, and the w:br inside the first one adds another, which
    // makes three lines from two paragraphs.
    EXPECT_EQ(docx, QString::fromUtf8("Name\tValue \nnext line\nCafé & more\n"));

    const auto odt = textOf(write("Notes.ODT", zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                                      {"content.xml", kOdt}})));
    EXPECT_EQ(odt, "Title\nA\tB   C\nD span\nEF\n");

    struct Broken {
        const char *name;
        QByteArray bytes;
    };
    // Cutting 20 characters off kDocx leaves its body and document elements unclosed. The last
    // case is a sound archive, but it lacks the content.xml that an .odt needs.
    const Broken broken[] = {
        {"not-a-zip.docx", "PK but not really"},
        {"no-body.docx", zipOf({{"word/other.xml", kDocx}})},
        {"bad-xml.docx", zipOf({{"word/document.xml", kDocx.left(kDocx.size() - 20)}})},
        {"bad-xml.odt", zipOf({{"content.xml", "<office:document-content><text:p>"}})},
        {"wrong-member.odt", zipOf({{"word/document.xml", kDocx}})},
    };
    for (const Broken &b : broken)
        EXPECT_FALSE(textOf(write(b.name, b.bytes))) << b.name;
}

TEST_F(DocumentTextTest, ZipBombsGiveNothing) {
    // Far more unpacked than the cap, from a few hundred kilobytes.
    QByteArray huge =
        "<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>";
    huge += QByteArray(DocumentText::kMaxUnpackedBytes + 1024, 'a');
    huge += "</w:t></w:r></w:p></w:body></w:document>";
    const QByteArray honest = zipOf({{"word/document.xml", huge, true}});
    // The packed file is small, so its size on disk cannot be the reason for the refusal.
    EXPECT_LT(honest.size(), 1024 * 1024);
    EXPECT_FALSE(textOf(write("honest.docx", honest)));
    // The header claims 2000 bytes, so a check of the stated size alone would let this one
    // through.
    EXPECT_FALSE(textOf(write("lying.docx", zipOf({{"word/document.xml", huge, true, 2000}}))));

    Zip many;
    // The empty members fill the limit exactly, and content.xml goes one past it. The same kOdt is
    // readable in an archive of ordinary size.
    for (int i = 0; i < DocumentText::kMaxZipEntries; ++i)
        many.add({"f" + QByteArray::number(i), ""});
    many.add({"content.xml", kOdt});
    EXPECT_FALSE(textOf(write("many.odt", many.bytes())));
}

TEST_F(DocumentTextTest, RtfAndRtfd) {
    const QByteArray rtf = R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}\f0 Caf\'e9\par Second\tab line})";
    EXPECT_EQ(textOf(write("memo.RTF", rtf)), QString::fromUtf8("Café\nSecond\tline"));
    // An .rtfd is a folder, read through the TXT.rtf inside it; the caller passes the folder's
    // path. Without that member, as in Empty.rtfd, there is no text.
    write("Memo.rtfd/TXT.rtf", rtf);
    EXPECT_EQ(textOf(home.root() + "/docs/Memo.rtfd"), QString::fromUtf8("Café\nSecond\tline"));
    QDir().mkpath(home.root() + "/docs/Empty.rtfd");
    EXPECT_FALSE(textOf(home.root() + "/docs/Empty.rtfd"));
    EXPECT_FALSE(textOf(write("plain.rtf", "just text")));
}

TEST_F(DocumentTextTest, WordDocumentsGoThroughAntiword) {
    // A shell given this name unquoted would split it at the spaces and run touch, leaving a file
    // called pwned in the current folder.
    const QString doc = write("a file; $(touch pwned) 'q'.doc", "not a Word document at all");

    // The real converter refuses a file that is not a Word document.
    ASSERT_FALSE(QStandardPaths::findExecutable("antiword").isEmpty());
    EXPECT_FALSE(textOf(doc));

    // Without the converter on the PATH there is nothing.
    const QString bin = home.root() + "/bin";
    QDir().mkpath(bin);
    {
        PathVariable path(bin);
        EXPECT_FALSE(textOf(doc));
    }

    // The file travels as one absolute argument, untouched by any shell.
    auto stub = [&](const QByteArray &script) {
        // Each call replaces the script, and the owner's execute bit is set so that it can be
        // started as a program.
        QFile f(bin + "/antiword");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("#!/bin/sh\n" + script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    PathVariable path(bin);
    // Prints each argument in its own brackets, so a name split at its spaces would show up as
    // several pairs.
    stub("for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    const QString folder = QDir::currentPath();
    // The path is now given relative to the home, yet the converter must receive the absolute one.
    // A pwned file would also land here, where the check below looks.
    QDir::setCurrent(home.root());
    const auto args = textOf("docs/a file; $(touch pwned) 'q'.doc");
    QDir::setCurrent(folder);
    EXPECT_EQ(args, "[-w][0][-m][UTF-8.txt][" + doc + "]");
    EXPECT_FALSE(QFile::exists(home.root() + "/pwned"));

    // Output from a converter that exits with a failure is dropped, even when it looks fine.
    stub("printf 'Word text\\n'; exit 1\n");
    EXPECT_FALSE(textOf(doc));
    // The octal escapes are the bytes FF FE, which are not UTF-8, so success alone is not enough
    // either.
    stub("printf '\\377\\376'\n");
    EXPECT_FALSE(textOf(doc));
}

TEST_F(DocumentTextTest, AWordConverterThatHangsIsStoppedAtTheTimeOutAsked) {
    const QString doc = write("slow.doc", "x");
    const QString bin = home.root() + "/bin";
    // The exec turns the shell itself into sleep, so stopping the process leaves no child behind.
    // The path to sleep is absolute because PATH holds just the stub's folder, and "partial" must
    // not be returned as text.
    home.writeFile(bin + "/antiword", "#!/bin/sh\nprintf 'partial'\nexec /bin/sleep 600\n");
    QFile::setPermissions(bin + "/antiword", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PathVariable path(bin);
    QElapsedTimer timer;
    timer.start();
    const DocumentText::Result result =
        DocumentText::read(doc, {.converterTimeout = std::chrono::milliseconds(100)});
    EXPECT_FALSE(result.text);
    EXPECT_EQ(result.error, "antiword took too long to read the file.");
    // The default time-out is the upper bound: staying below it shows that the 100 ms asked for
    // took effect.
    EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(DocumentText::Options().converterTimeout).count());
}

TEST_F(DocumentTextTest, FilesPastTheSizeCapOrNotRegularAreRefusedUnread) {
    // One name for each kind of reader, as the size must be checked before any of them opens the
    // content.
    for (const char *name : {"big.txt", "big.pdf", "big.docx", "big.odt", "big.html", "big.rtf", "big.doc"}) {
        const QString path = write(name, "");
        QFile f(path);
        ASSERT_TRUE(f.resize(DocumentText::kMaxFileBytes + 1)); // sparse: nothing is stored
        const DocumentText::Result result = DocumentText::read(path);
        EXPECT_FALSE(result.text) << name;
        EXPECT_EQ(result.error, "The file is larger than 64 MB.") << name;
    }

    // A pipe would block the read, a device never end it.
    ASSERT_EQ(mkfifo(QFile::encodeName(home.root() + "/docs/pipe.txt").constData(), 0600), 0);
    // The links carry document names, so the check has to look at what they lead to.
    ASSERT_TRUE(QFile::link("/dev/zero", home.root() + "/docs/zero.odt"));
    ASSERT_TRUE(QFile::link("/dev/zero", home.root() + "/docs/zero.pdf"));
    for (const char *name : {"pipe.txt", "zero.odt", "zero.pdf"}) {
        const DocumentText::Result result = DocumentText::read(home.root() + "/docs/" + name);
        EXPECT_FALSE(result.text) << name;
        EXPECT_EQ(result.error, "That is not a regular file.") << name;
    }
    EXPECT_EQ(DocumentText::read(home.root() + "/docs").error, "That is a folder, not a document.");
}

// Each <text:s text:c="1000"/> asks for a thousand spaces from a few bytes of XML.
TEST_F(DocumentTextTest, OpenDocumentTextStopsAtTheCap) {
    const auto odtWith = [](int runs) {
        QByteArray xml =
            R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text><text:p>a)";
        for (int i = 0; i < runs; ++i)
            xml += R"(<text:s text:c="1000"/>)";
        return zipOf({{"content.xml",
                       xml + "b</text:p></office:text></office:body></office:document-content>", true}});
    };
    // The division rounds down, so one run more always passes the cap: a cap of 2500 would give 3
    // runs, or 3000 spaces.
    const int runs = int(DocumentText::kMaxTextUnits / 1000) + 1;
    const QByteArray bomb = odtWith(runs);
    // The file is tiny and the XML needs just 23 bytes for each run, so what is refused is the
    // text it expands to.
    EXPECT_LT(bomb.size(), 64 * 1024);
    const DocumentText::Result result = DocumentText::read(write("spaces.odt", bomb));
    EXPECT_FALSE(result.text);
    EXPECT_EQ(result.error, "The document holds more than 64 MB of text.");
    EXPECT_EQ(textOf(write("fits.odt", odtWith(3))), "a" + QString(3000, ' ') + "b\n");
}

// A page set in two columns reads column by column, each in its order.
TEST_F(DocumentTextTest, PdfColumnsReadInReadingOrder) {
    const char *left[] = {"Alpha one begins the left column", "Alpha two continues it here",
                          "Alpha three goes on further", "Alpha four ends the left column"};
    const char *right[] = {"Omega one begins the right column", "Omega two continues it there",
                           "Omega three goes on further", "Omega four ends the right column"};
    // Drawn row by row, as a page layout program may: neither the drawing order nor the lines
    // across the page give the reading order.
    QByteArray content = "BT /F1 11 Tf\n";
    for (int row = 0; row < 4; ++row) {
        const QByteArray y = QByteArray::number(700 - 14 * row);
        // Tm sets an absolute position: the left column starts at x 50 and the right one at x 320,
        // with rows at y 700, 686, 672 and 658.
        content += "1 0 0 1 50 " + y + " Tm (" + left[row] + ") Tj\n";
        content += "1 0 0 1 320 " + y + " Tm (" + right[row] + ") Tj\n";
    }
    content += "ET";
    const QByteArray pdf = handPdf(false, content, "612 792");

    const auto text = textOf(write("columns.pdf", pdf));
    ASSERT_TRUE(text);
    // Starting at -1 lets the first line match at position 0. A line that is missing also gives
    // -1, which is never greater than the last position, so it fails.
    qsizetype at = -1;
    QStringList order;
    for (const char *line : left)
        order << line;
    for (const char *line : right)
        order << line;
    for (const QString &line : order) {
        const qsizetype next = text->indexOf(line);
        EXPECT_GT(next, at) << line.toStdString() << " in:\n" << text->toStdString();
        at = next;
    }
}

// The settings pages import on a worker: every kind reads the same there, several at once, with
// nothing for Qt to complain about.
TEST_F(DocumentTextTest, ReadsOnWorkerThreads) {
    QDir().mkpath(home.root() + "/docs");
    {
        QPdfWriter writer(home.root() + "/docs/report.pdf");
        QPainter painter(&writer);
        painter.drawText(QPointF(500, 800), "Quarterly budget review");
    }
    // The last two cannot be read, so their error messages are compared across threads as well.
    const QStringList paths = {
        home.root() + "/docs/report.pdf",
        write("hand.pdf", handPdf(false)),
        write("page.html", "<html><body><h1>Heading</h1><p>One &amp; two</p></body></html>"),
        write("letter.docx", zipOf({{"word/document.xml", kDocx, true}})),
        write("notes.odt", zipOf({{"content.xml", kOdt}})),
        write("memo.rtf", R"({\rtf1\ansi Caf\'e9\par Second})"),
        write("notes.txt", "plain"),
        write("other.doc", "not a Word document"),
        write("latin1.txt", "caf\xE9"),
    };
    struct Read {
        std::optional<QString> text;
        QString error;
        bool onWorker;
        bool operator==(const Read &) const = default;
    };
    QList<Read> expected;
    // Read one after another on this thread to get the reference values. The true is what the
    // parallel run must report, not where these reads take place.
    for (const QString &p : paths) {
        const DocumentText::Result r = DocumentText::read(p);
        expected << Read{r.text, r.error, true};
    }

    // A message handler is a plain function pointer, so its lambda can capture nothing and has to
    // reach static variables. The lock is needed because several workers may log at once.
    static QMutex lock;
    static QStringList messages;
    // The list outlives the test, so a repeated run would otherwise start with old messages.
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            QMutexLocker locked(&lock);
            messages << message;
        });
    // Four rounds of nine paths make 36 reads, so the same file may be open on several threads at
    // once.
    QStringList many;
    for (int i = 0; i < 4; ++i)
        many += paths;
    QThread *gui = QThread::currentThread();
    const QList<Read> results = QtConcurrent::blockingMapped(many, [gui](const QString &p) {
        const DocumentText::Result r = DocumentText::read(p);
        return Read{r.text, r.error, QThread::currentThread() != gui};
    });
    // Put back before the checks, so the list is no longer being added to when it is read without
    // the lock.
    qInstallMessageHandler(previous);

    // blockingMapped keeps the order of its input, so result 10 belongs to path 10 % 9 = 1, the
    // handmade PDF.
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_TRUE(results[i] == expected[i % paths.size()]) << many[i].toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}
