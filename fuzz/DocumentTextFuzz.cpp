// Word (docx) and OpenDocument (odt) reference files: the fuzzed bytes are the document's XML,
// packed into a file of the right kind, or (rarely) the whole file as it stands. Any of them is
// read or refused in bounded time and memory.
#include "FuzzSupport.h"

#include "platform/DocumentText.h"

#include <QFile>
#include <QtEndian>
#include <array>

using namespace pevrix;

namespace {

quint32 crc32(const QByteArray &bytes) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char b : bytes)
        c = table[(c ^ quint8(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

template <typename T> void put(QByteArray &out, T value) {
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// A zip file holding `members` stored (not compressed).
QByteArray zip(const QList<std::pair<QByteArray, QByteArray>> &members) {
    QByteArray out, directory;
    for (const auto &[name, content] : members) {
        const quint32 offset = quint32(out.size()), crc = crc32(content), length = quint32(content.size());
        put<quint32>(out, 0x04034b50);
        put<quint16>(out, 20);
        put<quint16>(out, 0);
        put<quint16>(out, 0); // stored
        put<quint32>(out, 0); // time and date
        put<quint32>(out, crc);
        put<quint32>(out, length);
        put<quint32>(out, length);
        put<quint16>(out, quint16(name.size()));
        put<quint16>(out, 0);
        out += name + content;

        put<quint32>(directory, 0x02014b50);
        put<quint16>(directory, 20);
        put<quint16>(directory, 20);
        put<quint16>(directory, 0);
        put<quint16>(directory, 0);
        put<quint32>(directory, 0);
        put<quint32>(directory, crc);
        put<quint32>(directory, length);
        put<quint32>(directory, length);
        put<quint16>(directory, quint16(name.size()));
        put<quint16>(directory, 0);
        put<quint16>(directory, 0);
        put<quint16>(directory, 0);
        put<quint16>(directory, 0);
        put<quint32>(directory, 0);
        put<quint32>(directory, offset);
        directory += name;
    }
    const quint32 start = quint32(out.size());
    out += directory;
    put<quint32>(out, 0x06054b50);
    put<quint16>(out, 0);
    put<quint16>(out, 0);
    put<quint16>(out, quint16(members.size()));
    put<quint16>(out, quint16(members.size()));
    put<quint32>(out, quint32(directory.size()));
    put<quint32>(out, start);
    put<quint16>(out, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the kind: bit 0 docx or odt, bit 1 the bytes are the whole file.
    const quint8 mode = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool odt = mode & 1;
    QByteArray file = rest;
    if (!(mode & 2)) {
        file = odt ? zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", rest}})
                   : zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", rest}});
    }
    const QString path = fuzz::scratchFolder() + (odt ? "/input.odt" : "/input.docx");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size()) return 0;
    out.close();
    (void)DocumentText::read(path);
    return 0;
}
