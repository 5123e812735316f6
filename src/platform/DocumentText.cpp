#include "DocumentText.h"

#include "RtfText.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zip.h>

namespace pevrix::DocumentText {

namespace {

std::optional<QByteArray> fileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

std::optional<QString> strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// --- PDF

void quietPoppler(const std::string &, void *) {}

std::optional<QString> pdfText(const QString &path) {
    poppler::set_debug_error_function(quietPoppler, nullptr);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!doc || doc->is_locked()) return std::nullopt;
    QString text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        if (i > 0) text += u'\n';
        text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
    return text;
}

// --- HTML

// Loads nothing a page refers to: only the file's own text is wanted.
class OfflineDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

std::optional<QString> htmlText(const QString &path) {
    const auto bytes = fileBytes(path);
    if (!bytes) return std::nullopt;
    QStringDecoder decoder = QStringDecoder::decoderForHtml(*bytes);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    OfflineDocument doc;
    doc.setHtml(decoder.decode(*bytes));
    return doc.toPlainText();
}

// --- Zipped XML (docx, odt)

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// One member of the archive, or nothing when the archive or member is missing, broken,
// encrypted, or past the caps.
std::optional<QByteArray> zipMember(const QString &path, const char *name) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive) return std::nullopt;
    if (zip_get_num_entries(archive.get(), 0) > kMaxZipEntries) return std::nullopt;
    const zip_int64_t index = zip_name_locate(archive.get(), name, 0);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &st) != 0) return std::nullopt;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(kMaxUnpackedBytes)) return std::nullopt;
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!member) return std::nullopt;
    // The stated size can lie: count what actually comes out.
    QByteArray out;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (out.size() + n > kMaxUnpackedBytes) return std::nullopt;
        out.append(buffer, qsizetype(n));
    }
    return out;
}

const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

std::optional<QString> docxText(const QByteArray &xml) {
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
        if (name == u"t")
            text += r.readElementText();
        else if (name == u"tab")
            text += u'\t';
        else if (name == u"br" || name == u"cr")
            text += u'\n';
        else if (name == u"pPr" || name == u"rPr" || name == u"sectPr")
            r.skipCurrentElement(); // no text in properties
    }
    if (r.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> odtText(const QByteArray &xml) {
    QXmlStreamReader r(xml);
    QString text;
    int depth = 0; // inside text:p or text:h
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (r.namespaceUri() == kTextNs) {
                if (name == u"p" || name == u"h")
                    ++depth;
                else if (name == u"tab")
                    text += u'\t';
                else if (name == u"line-break")
                    text += u'\n';
                else if (name == u"s") {
                    bool ok = false;
                    const int n = r.attributes().value(kTextNs, QStringLiteral("c")).toInt(&ok);
                    text += QString(ok ? std::clamp(n, 1, 1000) : 1, u' ');
                } else if (name == u"note" || name == u"tracked-changes")
                    r.skipCurrentElement();
            } else if (r.namespaceUri() == kOfficeNs && name == u"annotation") {
                r.skipCurrentElement();
            }
        } else if (r.isEndElement() && r.namespaceUri() == kTextNs &&
                   (r.name() == u"p" || r.name() == u"h")) {
            --depth;
            text += u'\n';
        } else if (r.isCharacters() && depth > 0) {
            text += r.text();
        }
    }
    if (r.hasError()) return std::nullopt;
    return text;
}

// --- RTF

std::optional<QString> rtfText(const QString &path) {
    const auto bytes = fileBytes(path);
    if (!bytes) return std::nullopt;
    return RtfText::toPlainText(*bytes);
}

// --- Word 97

std::optional<QString> docText(const QString &path) {
    const QString antiword = QStandardPaths::findExecutable(QStringLiteral("antiword"));
    if (antiword.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    // An absolute file path never reads as an option.
    p.start(antiword, {QStringLiteral("-w"), QStringLiteral("0"), QStringLiteral("-m"),
                       QStringLiteral("UTF-8.txt"), QFileInfo(path).absoluteFilePath()});
    if (!p.waitForFinished(kConverterTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return strictUtf8(p.readAllStandardOutput());
}

} // namespace

std::optional<QString> read(const QString &path) {
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (ext == u"rtfd") return rtfText(path + QStringLiteral("/TXT.rtf"));
    if (info.isDir()) return std::nullopt;
    if (ext == u"pdf") return pdfText(path);
    if (ext == u"html" || ext == u"htm") return htmlText(path);
    if (ext == u"rtf") return rtfText(path);
    if (ext == u"doc") return docText(path);
    if (ext == u"docx") {
        const auto xml = zipMember(path, "word/document.xml");
        return xml ? docxText(*xml) : std::nullopt;
    }
    if (ext == u"odt") {
        const auto xml = zipMember(path, "content.xml");
        return xml ? odtText(*xml) : std::nullopt;
    }
    const auto bytes = fileBytes(path);
    if (!bytes) return std::nullopt;
    return strictUtf8(*bytes);
}

} // namespace pevrix::DocumentText
