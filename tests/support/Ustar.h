/*
 * Builds a tar archive in memory. Each add() appends a 512-byte header and, for a plain file, its
 * content padded to whole blocks, and returns the object so calls chain; finish() returns the
 * collected bytes with the end marker.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <cstring>

namespace pevrix::test {

// Writes ustar archives entry by entry, any name and type included, for tests of what an
// archive reader lets through.
class Ustar {
public:
    enum Type : char { File = '0', HardLink = '1', SymLink = '2', Fifo = '6', Folder = '5' };

    Ustar &add(const QByteArray &name, const QByteArray &content = {}, Type type = File,
               const QByteArray &link = {}, int mode = 0644) {
        QByteArray header(512, '\0');
        const auto put = [&header](int at, int width, const QByteArray &text) {
            std::memcpy(header.data() + at, text.constData(),
                        size_t(std::min<qsizetype>(width, text.size())));
        };
        // Writes width - 1 digits and leaves the last byte as the zero terminator: mode 0644 in
        // width 8 becomes "0000644".
        const auto octal = [&put](int at, int width, qint64 value) {
            put(at, width, QByteArray::number(value, 8).rightJustified(width - 1, '0'));
        };
        QByteArray prefix, rest = name;
        if (rest.size() > 100) { // split at a slash into prefix (155) and name (100)
            const qsizetype cut = rest.lastIndexOf('/', 155);
            prefix = rest.left(cut);
            rest = rest.mid(cut + 1);
        }
        put(0, 100, rest);
        octal(100, 8, mode);
        octal(108, 8, 0);
        octal(116, 8, 0);
        octal(124, 12, type == File ? content.size() : 0);
        octal(136, 12, 1700000000);
        header[156] = char(type);
        put(157, 100, link);
        // Length 6 takes in the terminating zero, which is part of the magic.
        put(257, 6, QByteArray("ustar", 6));
        put(263, 2, "00");
        put(345, 155, prefix);
        // The checksum counts its own field as eight spaces, so they must stand there before the
        // sum.
        std::memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : header)
            sum += static_cast<unsigned char>(c);
        put(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
        m_bytes += header;
        if (type == File) {
            m_bytes += content;
            // 700 bytes get 324 of padding; 512 get none.
            m_bytes += QByteArray((512 - content.size() % 512) % 512, '\0');
        }
        return *this;
    }

    QByteArray finish() const { return m_bytes + QByteArray(1024, '\0'); }

private:
    QByteArray m_bytes;
};

} // namespace pevrix::test
