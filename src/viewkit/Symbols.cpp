/*
 * Maps symbol names to glyphs of the icon font and paints them. materialName() and codepoint()
 * both rely on find(), glyph() turns the code point into text, and draw() paints that text. The
 * table is constant and is searched without a lock. Names it lacks get the fallback entry and are
 * collected in one list, which a mutex guards because lookups may come from several threads;
 * unknownNames() reads that list.
 */
#include "Symbols.h"

#include "Fonts.h"

#include <QMutex>
#include <QPainter>
#include <algorithm>
#include <iterator>

namespace pevrix::Symbols {

namespace {

// Several symbols may share one icon, as "mic" and "mic.fill" do. Drawing uses only the code
// point; the Material name serves materialName(), so the two must be kept in step by hand when an
// entry changes.
struct Entry {
    const char *symbol;
    const char *material;
    char32_t codepoint;
};

// Sorted by symbol name. Code points are those of the Material Icons font.
constexpr Entry table[] = {
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.counterclockwise", "replay", 0xe042},
    {"arrow.down", "arrow_downward", 0xe5db},
    {"arrow.down.to.line", "vertical_align_bottom", 0xe258},
    {"arrow.left", "arrow_back", 0xe5c4},
    {"arrow.left.arrow.right", "swap_horiz", 0xe8d4},
    {"arrow.triangle.2.circlepath", "sync", 0xe627},
    {"arrow.turn.down.left", "keyboard_return", 0xe31b},
    {"arrow.up.right", "north_east", 0xf1e1},
    {"arrow.up.to.line", "vertical_align_top", 0xe25a},
    {"book", "menu_book", 0xea19},
    {"briefcase", "work", 0xe8f9},
    {"bubble.left.and.bubble.right", "forum", 0xe0bf},
    {"building.columns", "account_balance", 0xe84f},
    {"calendar", "calendar_month", 0xebcc},
    {"calendar.badge.clock", "event_repeat", 0xeb7b},
    {"character.book.closed", "translate", 0xe8e2},
    {"character.bubble", "record_voice_over", 0xe91f},
    {"chart.line.uptrend.xyaxis", "trending_up", 0xe8e5},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"checkmark.shield", "verified_user", 0xe8e8},
    {"chevron.down.square", "keyboard_arrow_down", 0xe313},
    {"chevron.left", "chevron_left", 0xe5cb},
    {"chevron.left.square", "keyboard_arrow_left", 0xe314},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"chevron.right.square", "keyboard_arrow_right", 0xe315},
    {"chevron.up.square", "keyboard_arrow_up", 0xe316},
    {"circle.hexagongrid", "hub", 0xe9f4},
    {"circle.lefthalf.filled", "contrast", 0xeb37},
    {"clock", "schedule", 0xe8b5},
    {"clock.arrow.circlepath", "history", 0xe889},
    {"crop", "crop", 0xe3be},
    {"diamond", "diamond", 0xead5},
    {"display", "monitor", 0xef5b},
    {"doc", "insert_drive_file", 0xe24d},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"doc.text", "description", 0xe873},
    {"doc.text.fill", "article", 0xef42},
    {"ellipsis.bubble", "chat", 0xe0b7},
    {"envelope", "email", 0xe0be},
    {"eye", "visibility", 0xe8f4},
    {"eye.slash", "visibility_off", 0xe8f5},
    {"g.circle.fill", "g_mobiledata", 0xf010},
    {"gearshape", "settings", 0xe8b8},
    {"gearshape.fill", "settings", 0xe8b8},
    {"globe", "language", 0xe894},
    {"headphones", "headphones", 0xf01f},
    {"info.circle", "info", 0xe88e},
    {"internaldrive", "storage", 0xe1db},
    {"key", "key", 0xe73c},
    {"key.fill", "key", 0xe73c},
    {"keyboard", "keyboard", 0xe312},
    {"laptopcomputer", "laptop", 0xe31e},
    {"lightbulb", "lightbulb", 0xe0f0},
    {"link", "link", 0xe157},
    {"macwindow", "web_asset", 0xe069},
    {"magnifyingglass", "search", 0xe8b6},
    {"mic", "mic", 0xe029},
    {"mic.fill", "mic", 0xe029},
    {"network", "lan", 0xeb2f},
    {"note.text", "sticky_note_2", 0xf1fc},
    {"person", "person", 0xe7fd},
    {"person.2", "groups", 0xf233},
    {"person.crop.circle", "account_circle", 0xe853},
    {"person.crop.circle.badge.plus", "person_add", 0xe7fe},
    {"person.fill", "person", 0xe7fd},
    {"photo", "image", 0xe3f4},
    {"play.fill", "play_arrow", 0xe037},
    {"plus", "add", 0xe145},
    {"plus.bubble", "add_comment", 0xe266},
    {"power", "power_settings_new", 0xe8ac},
    {"rectangle.portrait.and.arrow.right", "logout", 0xe9ba},
    {"slider.horizontal.3", "tune", 0xe429},
    {"sparkles", "auto_awesome", 0xe65f},
    {"speaker.wave.2", "volume_up", 0xe050},
    {"square.and.arrow.down", "save_alt", 0xe171},
    {"square.and.arrow.up", "ios_share", 0xe6b8},
    {"square.grid.2x2.fill", "grid_view", 0xe9b0},
    {"trash", "delete", 0xe872},
    {"video", "videocam", 0xe04b},
    {"waveform", "graphic_eq", 0xe1b8},
    {"xmark.circle.fill", "cancel", 0xe5c9},
};

// Kept outside the table so that names() does not list it and the binary search never meets it. It
// has the same icon as "doc.text".
constexpr Entry fallback{"", "description", 0xe873};

// The names may be read or changed only while the lock is held.
struct Unknown {
    QMutex lock;
    QStringList names;
};
// Created on first use, which C++ makes thread-safe, so a lookup made during static initialisation
// works too.
Unknown &unknown() {
    static Unknown seen;
    return seen;
}

// A binary search over raw UTF-8 bytes, so new table entries must go in byte order: a dot sorts
// before digits and letters, which puts "key.fill" before "keyboard". The returned reference stays
// valid for the whole run, since the table and the fallback are both static.
const Entry &find(const QString &symbol) {
    const QByteArray key = symbol.toUtf8();
    const auto it =
        std::lower_bound(std::begin(table), std::end(table), key,
                         [](const Entry &e, const QByteArray &k) { return qstrcmp(e.symbol, k) < 0; });
    // lower_bound gives the first entry not less than the key, which need not be a match. "arrow"
    // lands on "arrow.clockwise" and fails the comparison; "zoom" lands past the end, which must
    // be tested before the iterator is read.
    if (it != std::end(table) && key == it->symbol) return *it;
    // A name missing from the table draws a document instead of what was meant: say so, once.
    Unknown &seen = unknown();
    // Held through both the check and the append, so two threads that miss the same name add and
    // report it once. The warning is issued under the lock too, so a message handler must not call
    // unknownNames().
    const QMutexLocker locked(&seen.lock);
    if (!seen.names.contains(symbol)) {
        seen.names.append(symbol);
        qWarning("no icon for the symbol \"%s\"", key.constData());
    }
    return fallback;
}

} // namespace

QString materialName(const QString &symbol) {
    return QString::fromLatin1(find(symbol).material);
}

char32_t codepoint(const QString &symbol) {
    return find(symbol).codepoint;
}

QString glyph(const QString &symbol) {
    const char32_t point = codepoint(symbol);
    // fromUcs4() takes a full 32-bit code point, so an icon above U+FFFF would also work, as a
    // surrogate pair.
    return QString::fromUcs4(&point, 1);
}

QStringList unknownNames() {
    Unknown &seen = unknown();
    const QMutexLocker locked(&seen.lock);
    // The copy is made before the lock is released, so the caller can go through it while other
    // threads add names.
    return seen.names;
}

QStringList names() {
    QStringList all;
    for (const Entry &e : table)
        all << QString::fromLatin1(e.symbol);
    return all;
}

void draw(QPainter &painter, const QRectF &box, const QString &symbol, qreal pixels, const QColor &colour) {
    // Saving and restoring keeps the icon font and the pen from leaking into the caller's later
    // drawing.
    painter.save();
    painter.setFont(Fonts::icons(pixels));
    painter.setPen(colour);
    // The box only positions the glyph; its size comes from `pixels` alone, so a larger box does
    // not enlarge the icon.
    painter.drawText(box, Qt::AlignCenter, glyph(symbol));
    painter.restore();
}

} // namespace pevrix::Symbols
