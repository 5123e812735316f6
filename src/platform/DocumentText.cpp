/*
 * Turns a document file into plain text, choosing the reader by the file name's suffix. Most
 * formats are loaded whole through fileBytes(), which applies the size cap, and then decoded in
 * memory; .doc files go to an external converter instead. Zipped formats first pass through
 * zipMember(), which unpacks the one XML member that holds the text. Each reader ends in success()
 * or failure(), so a caller gets either text within the cap or a sentence fit for the user. No
 * state is kept between calls except the one-time silencing of the PDF library.
 */
#include "DocumentText.h"

#include "RegularFile.h"
#include "RtfText.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <memory>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zip.h>

namespace pevrix::DocumentText {

namespace {

const QString kTooLarge = QStringLiteral("The file is larger than 64 MB.");
const QString kTooMuchText = QStringLiteral("The document holds more than 64 MB of text.");
const QString kFolder = QStringLiteral("That is a folder, not a document.");
const QString kNotRegular = QStringLiteral("That is not a regular file.");

Result failure(const QString &error) {
    return {std::nullopt, error};
}

// The last check on length for every format, counted in UTF-16 units. Readers whose text could
// grow far beyond their input also check while they build it, since this one comes only after the
// memory is spent.
Result success(QString text) {
    if (text.size() > kMaxTextUnits) return failure(kTooMuchText);
    return {std::move(text), {}};
}

// The user's sentence for what kept a file from being read; nothing when nothing did.
std::optional<QString> describe(const RegularFile::Content &c) {
    switch (c.problem) {
    case RegularFile::Problem::None:
        return std::nullopt;
    case RegularFile::Problem::Folder:
        return kFolder;
    case RegularFile::Problem::NotRegular:
        return kNotRegular;
    case RegularFile::Problem::TooLarge:
        return kTooLarge;
    case RegularFile::Problem::Unreadable:
        // The only problem that carries a detail of its own, so its sentence is put together below
        // rather than taken from the constants.
        break;
    }
    return QStringLiteral("The file could not be read: %1.").arg(c.error);
}

// For a file that another program will open: it is checked here without loading its content.
std::optional<QString> regularFileProblem(const QString &path) {
    return describe(RegularFile::check(path, kMaxFileBytes));
}

// Either the bytes or the reason there are none. Test the optional, not the size: an empty archive
// member gives bytes that are set but empty.
struct Bytes {
    std::optional<QByteArray> bytes;
    QString error;
};

// The whole content of a regular file within the size cap.
Bytes fileBytes(const QString &path) {
    RegularFile::Content c = RegularFile::read(path, kMaxFileBytes);
    if (!c.bytes) return {std::nullopt, describe(c).value_or(QString())};
    return {std::move(c.bytes), {}};
}

std::optional<QString> strictUtf8(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end of the input an error; otherwise the decoder
    // would hold it back, waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString, so the type must be spelled
    // out here: with auto, hasError() would be asked before any decoding was done.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// --- PDF

void quietPoppler(const std::string &, void *) {}

Result pdfText(const QString &path) {
    // The error function is global to the library, so it is set once for the process, even when
    // several threads read PDFs.
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
    const Bytes file = fileBytes(path);
    if (!file.bytes) return failure(file.error);
    // The document reads from these bytes for as long as it lives.
    const QByteArray &data = *file.bytes;
    // Declared after `file`, so the document is destroyed before the bytes it reads from.
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.constData(), int(data.size())));
    if (!doc) return failure(QStringLiteral("The file is damaged or not a PDF document."));
    if (doc->is_locked()) return failure(QStringLiteral("The PDF is locked with a password."));
    QString text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // A page that cannot be opened is left out and the rest are still read, so one bad page
        // does not cost the whole text.
        if (!page) continue;
        // Reading order: a page set in columns gives each column whole, not its lines side by side.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        if (i > 0) text += u'\n';
        text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        // Checked after each page, so a long document stops soon after passing the cap instead of
        // being collected to its end.
        if (text.size() > kMaxTextUnits) return failure(kTooMuchText);
    }
    return success(std::move(text));
}

// --- HTML

// Loads nothing a page refers to: only the file's own text is wanted.
class OfflineDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

Result htmlText(const QString &path) {
    const Bytes file = fileBytes(path);
    if (!file.bytes) return failure(file.error);
    // Looks for a byte order mark or a charset named in the page. A charset Qt does not support
    // gives an invalid decoder, and UTF-8 is used instead. Unlike strictUtf8(), bad bytes here
    // become replacement characters and the page is still read.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(*file.bytes);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    OfflineDocument doc;
    doc.setHtml(decoder.decode(*file.bytes));
    return success(doc.toPlainText());
}

// --- Zipped XML (docx, odt)

struct ZipCloser {
    // Closes without writing anything back; it also frees the source, which the archive owns once
    // it is open.
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// One member of the archive, or why there is none: the archive or member is missing, broken,
// encrypted, or past the caps.
Bytes zipMember(const QString &path, const char *name, const QString &kind) {
    const QString damaged = QStringLiteral("The file is damaged or not %1 document.").arg(kind);
    const Bytes file = fileBytes(path);
    if (!file.bytes) return file;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer's ownership with us: the archive reads straight from `file`, which
    // must outlive it and does, being declared first.
    zip_source_t *source =
        zip_source_buffer_create(file.bytes->constData(), zip_uint64_t(file.bytes->size()), 0, &error);
    zip_error_fini(&error);
    if (!source) return {std::nullopt, damaged};
    zip_error_init(&error);
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // Opening takes over the source only on success; after a failure it is still ours to free.
        zip_source_free(source);
        return {std::nullopt, damaged};
    }
    if (zip_get_num_entries(archive.get(), 0) > kMaxZipEntries) return {std::nullopt, damaged};
    const zip_int64_t index = zip_name_locate(archive.get(), name, 0);
    if (index < 0) return {std::nullopt, damaged};
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &st) != 0) return {std::nullopt, damaged};
    const QString unpackedTooLarge = QStringLiteral("The document is larger than 64 MB once unpacked.");
    // Refuses an oversized member before unpacking any of it. An entry that states no size goes on
    // to the count below.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(kMaxUnpackedBytes))
        return {std::nullopt, unpackedTooLarge};
    // Declared after the archive, so the member is closed before the archive is discarded.
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!member) return {std::nullopt, damaged};
    // The stated size can lie: count what actually comes out.
    QByteArray out;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
        if (n < 0) return {std::nullopt, damaged};
        if (n == 0) break;
        // Tested before appending, so `out` never grows past the cap, not even by one buffer.
        if (out.size() + n > kMaxUnpackedBytes) return {std::nullopt, unpackedTooLarge};
        out.append(buffer, qsizetype(n));
    }
    return {std::move(out), {}};
}

const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kBrokenXml = QStringLiteral("The document is damaged: its text cannot be read.");

// Walks the XML once and keeps only text, tabs and breaks, with a newline at each paragraph's end:
// a paragraph holding "a", a tab and "b" gives "a\tb\n". Elements with other names are walked
// through, so text inside tables and links is still found.
Result docxText(const QByteArray &xml) {
    QXmlStreamReader r(xml);
    QString text;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && r.namespaceUri() == kWordNs && r.name() == u"p") {
            text += u'\n';
            continue;
        }
        if (!r.isStartElement() || r.namespaceUri() != kWordNs) continue;
        const QStringView name = r.name();
        // Only `t` holds visible text; deleted text and field codes have element names of their
        // own and so stay out. Skipping the properties matters for `tab` as well: a paragraph's
        // tab stops use the same element name and would come out as tab characters.
        if (name == u"t")
            text += r.readElementText();
        else if (name == u"tab")
            text += u'\t';
        else if (name == u"br" || name == u"cr")
            text += u'\n';
        else if (name == u"pPr" || name == u"rPr" || name == u"sectPr")
            r.skipCurrentElement(); // no text in properties
    }
    // An unexpected element inside `t` also ends up here, since readElementText() raises an error
    // for it and that ends the loop. Text gathered before an error is not returned.
    if (r.hasError()) return failure(kBrokenXml);
    return success(std::move(text));
}

// Unlike docx, the text sits directly in the paragraph elements, among other markup, so characters
// are taken wherever they occur inside a paragraph or heading.
Result odtText(const QByteArray &xml) {
    QXmlStreamReader r(xml);
    QString text;
    // Space runs make far more text than the XML they come from: stop at the cap, before growing.
    const auto room = [&](qsizetype n) { return text.size() + n <= kMaxTextUnits; };
    // A counter and not a flag, because a paragraph can hold a frame with paragraphs of its own;
    // after the inner one ends, the outer one's text must still count. At 0, characters such as
    // the indentation between elements are ignored.
    int depth = 0; // inside text:p or text:h
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (r.namespaceUri() == kTextNs) {
                if (name == u"p" || name == u"h") {
                    ++depth;
                } else if (name == u"tab" || name == u"line-break") {
                    if (!room(1)) return failure(kTooMuchText);
                    text += name == u"tab" ? u'\t' : u'\n';
                } else if (name == u"s") {
                    bool ok = false;
                    const int n = r.attributes().value(kTextNs, QStringLiteral("c")).toInt(&ok);
                    // A run of spaces is stored as one element with a count. A count of 5 gives 5
                    // spaces, a missing or unreadable one gives 1, 0 is raised to 1, and 5000 is
                    // cut to 1000.
                    const int spaces = ok ? std::clamp(n, 1, 1000) : 1;
                    if (!room(spaces)) return failure(kTooMuchText);
                    text += QString(spaces, u' ');
                } else if (name == u"note" || name == u"tracked-changes") {
                    // Footnotes and the record of tracked changes are not part of the running
                    // text. Skipping consumes the end tag too, so paragraphs inside never touch
                    // `depth`.
                    r.skipCurrentElement();
                }
            } else if (r.namespaceUri() == kOfficeNs && name == u"annotation") {
                r.skipCurrentElement();
            }
        } else if (r.isEndElement() && r.namespaceUri() == kTextNs &&
                   (r.name() == u"p" || r.name() == u"h")) {
            --depth;
            if (!room(1)) return failure(kTooMuchText);
            text += u'\n';
        } else if (r.isCharacters() && depth > 0) {
            if (!room(r.text().size())) return failure(kTooMuchText);
            text += r.text();
        }
    }
    if (r.hasError()) return failure(kBrokenXml);
    return success(std::move(text));
}

// --- RTF

Result rtfText(const QString &path) {
    const Bytes file = fileBytes(path);
    if (!file.bytes) return failure(file.error);
    // Gives nothing when the bytes are not RTF, which is reported apart from a file that could not
    // be read.
    auto text = RtfText::toPlainText(*file.bytes);
    if (!text) return failure(QStringLiteral("The file is not an RTF document."));
    return success(std::move(*text));
}

// --- Word 97

Result docText(const QString &path, const Options &options) {
    // Checked before looking for the converter, so a missing file or a folder is reported as such
    // even where antiword is not installed.
    if (const auto problem = regularFileProblem(path)) return failure(*problem);
    const QString antiword = QStandardPaths::findExecutable(QStringLiteral("antiword"));
    if (antiword.isEmpty())
        return failure(QStringLiteral("Reading .doc files needs antiword, which is not installed."));
    QProcess p;
    // Keeps the converter's messages out of the text, which is taken from standard output alone.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // With no input to read, the converter cannot sit waiting on ours.
    p.setStandardInputFile(QProcess::nullDevice());
    // An absolute file path never reads as an option.
    p.start(antiword, {QStringLiteral("-w"), QStringLiteral("0"), QStringLiteral("-m"),
                       QStringLiteral("UTF-8.txt"), QFileInfo(path).absoluteFilePath()});
    if (!p.waitForFinished(int(options.converterTimeout.count()))) {
        // Must be read before kill(): afterwards a converter that ran too long would look the same
        // as one that never started.
        const bool started = p.state() != QProcess::NotRunning;
        p.kill();
        // Gives the killed process up to a second to end, so that it is normally gone before the
        // QProcess is destroyed.
        p.waitForFinished(1000);
        if (!started) return failure(QStringLiteral("antiword could not be started."));
        return failure(QStringLiteral("antiword took too long to read the file."));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return failure(QStringLiteral("antiword could not read the file."));
    auto text = strictUtf8(p.readAllStandardOutput());
    if (!text) return failure(QStringLiteral("antiword gave no readable text."));
    return success(std::move(*text));
}

} // namespace

Result read(const QString &path, const Options &options) {
    const QFileInfo info(path);
    // Only the part after the last dot counts, in any case: "Report.PDF" is read as a PDF.
    const QString ext = info.suffix().toLower();
    // An .rtfd is a folder, with its text in a file of this name inside; read by its own path it
    // would be refused as a folder.
    if (ext == u"rtfd") return rtfText(path + QStringLiteral("/TXT.rtf"));
    if (ext == u"pdf") return pdfText(path);
    if (ext == u"html" || ext == u"htm") return htmlText(path);
    if (ext == u"rtf") return rtfText(path);
    if (ext == u"doc") return docText(path, options);
    if (ext == u"docx") {
        const Bytes xml = zipMember(path, "word/document.xml", QStringLiteral("a Word"));
        return xml.bytes ? docxText(*xml.bytes) : failure(xml.error);
    }
    if (ext == u"odt") {
        const Bytes xml = zipMember(path, "content.xml", QStringLiteral("an OpenDocument"));
        return xml.bytes ? odtText(*xml.bytes) : failure(xml.error);
    }
    // Any other suffix, or none, is taken as plain text. Strict decoding is what turns binary
    // files away here, as most are not valid UTF-8.
    const Bytes file = fileBytes(path);
    if (!file.bytes) return failure(file.error);
    auto text = strictUtf8(*file.bytes);
    if (!text) return failure(QStringLiteral("The file is not UTF-8 text."));
    return success(std::move(*text));
}

} // namespace pevrix::DocumentText
