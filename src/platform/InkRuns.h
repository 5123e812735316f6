#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace pevrix {

// Where text stands on a picture, found without a page layout: runs of ink as tall as screen text,
// a word or a line each (lines that touch make one run of a few lines). A page layout finds nothing
// on a sparse screen (one small window on a plain desktop) and leaves out text boxed in tightly (a
// field, a button): these runs are read where no line of a layout lies. Texture is not text: grain,
// stripes and small marks are left out before anything is read, and what is read of a run counts
// only where the recogniser is sure of it.
namespace InkRuns {

// The runs of ink on a grey picture, top to bottom. Not a run: ink amid grain (the picture around
// it is rough, where text stands on a plain ground), and bars whose every row is alike (stripes,
// a comb of lines).
QList<QRect> find(const QImage &grey);

// Whether lines read beside a run of ink (half its height or more in common) leave a stretch of it
// as wide as it is tall unread: a word or more.
bool leavesUnread(const QRect &run, const QList<QRect> &read);

// The most runs one picture reads that are not shaped as lines: a screen strewn with marks costs
// about one page layout more.
constexpr int kMostReads = 48;
// The most runs shaped as lines (kLineShape times as wide as tall or more: a word of a few letters)
// one picture reads: a terminal's rows, two screens full.
constexpr int kLineShape = 4;
constexpr int kMostLineReads = 256;
// The runs worth a reading: those the lines read leave partly unread; those shaped as lines, then
// the widest of the rest (a line of text before a mark), within the bounds above; top to bottom.
QList<QRect> toRead(const QList<QRect> &runs, const QList<QRect> &read);

// Whether `part` of the grey picture stands on one plain ground (not a gradient or a picture): its
// commonest shade, give or take a little, covers much of it.
bool plainGround(const QImage &grey, const QRect &part);

// Whether two lines of one row (`left` before `right`) stand in two windows or panes: an edge
// runs down between them (a border, or where another ground starts).
bool parted(const QImage &grey, const QRect &left, const QRect &right);

// `part` of the grey picture without the frame around its text: a field's box, a button's
// outline, a scroll bar down one side. Letters touching the frame stay.
QImage unframed(const QImage &grey, const QRect &part);

// One word a run's reading holds, and how sure the recogniser is of it (0 to 100).
struct Word {
    QString text;
    float confidence;
};
// The least confidence of a word that counts as read.
constexpr float kSure = 70;
// What a run's line reads, for sure: from its first word read with kSure or more to its last, when
// it holds a sure word (two letters or digits or more, read with kSure or more) and the sure words
// hold at least half of that text's letters and digits; otherwise nothing (texture read as text is
// mostly short words the recogniser doubts).
QString sureText(const QList<Word> &words);

// A line's reading with the part a run's reading covers taken from the run: the run reaches past
// one end of the line (a layout cut that end off), so the line's words within the run go and the
// run's take their place. Each word of the line is placed by its share of the line's characters.
// Empty where the run reaches past neither end or past both.
QString joined(const QString &line, const QRect &lineBox, const QString &run, const QRect &runBox);

// A line's text with a lone bar that stands for the pronoun I read as I: at the start of a
// sentence or after a comma, before a word in small letters ("Yes, | booked" in a sans-serif font,
// where I and | are drawn alike). A bar after a word ("ls | grep") stays.
QString withPronoun(const QString &line);

} // namespace InkRuns

} // namespace pevrix
