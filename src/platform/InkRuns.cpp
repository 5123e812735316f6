#include "InkRuns.h"

#include "InkMap.h"
#include "PageCuts.h"

#include <QPoint>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pevrix::InkRuns {

using PageCuts::kSide;

namespace {

// Union-find over the runs of ink of all rows.
struct Groups {
    std::vector<int> parent;
    int add() {
        parent.push_back(int(parent.size()));
        return parent.back();
    }
    int root(int i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    }
    void join(int a, int b) { parent[size_t(root(a))] = root(b); }
};

// How rough the picture is just around `run`: the share of neighbours there that differ by more
// than a flat ground's shading or a gradient's step. Text stands on a plain ground; grain does not.
double roughnessAround(const QImage &g, const QRect &run) {
    constexpr int kAway = 2, kStep = 6;
    const QRect ring = run.adjusted(-kAway, -kAway, kAway, kAway);
    int rough = 0, seen = 0;
    const auto look = [&](int x, int y) {
        if (x < 0 || y < 0 || x + 1 >= g.width() || y >= g.height()) return;
        const uchar *row = g.constScanLine(y);
        ++seen;
        rough += std::abs(row[x] - row[x + 1]) > kStep;
    };
    for (int x = ring.left(); x <= ring.right(); ++x) {
        look(x, ring.top());
        look(x, ring.bottom());
    }
    for (int y = ring.top() + 1; y < ring.bottom(); ++y) {
        look(ring.left() - 1, y);
        look(ring.right(), y);
    }
    return seen ? double(rough) / seen : 0;
}

// Whether nearly every row of the run holds ink in the same columns as its middle row: bars and
// combs of lines, where text changes from row to row.
bool rowsAlike(const InkMap &ink, const QRect &run) {
    const int middle = run.center().y();
    int alike = 0;
    for (int y = run.top(); y <= run.bottom(); ++y) {
        bool same = true;
        for (int x = run.left(); x <= run.right() && same; ++x)
            same = ink.inked(x, y) == ink.inked(x, middle);
        alike += same;
    }
    return 10 * alike >= 9 * run.height();
}

} // namespace

QList<QRect> find(const QImage &image) {
    const QImage g = PageCuts::grey(image);
    if (g.width() < 2 || g.height() < 2) return {};
    const InkMap ink(g);
    // Letters of a word, and words of a line, are closer than this; table cells and controls side
    // by side are further apart.
    constexpr int kJoin = 9;
    // Screen text, a line or a few touching lines, a field's or a button's border included.
    constexpr int kLeast = 6, kMost = 72;
    // Rougher than this around a run: grain, where text stands on a plain ground.
    constexpr double kRough = 0.3;
    struct Span {
        int left, right, group;
    };
    Groups groups;
    std::vector<QRect> boxes;
    QList<Span> above, here;
    for (int y = 0; y < ink.height(); ++y) {
        here.clear();
        int wall = -1; // the last wall seen in this row
        for (int x = 1; x < ink.width(); ++x) {
            if (ink.wall(x, y)) wall = x;
            if (!ink.inked(x, y)) continue;
            if (!here.isEmpty() && x - here.back().right <= kJoin && wall < here.back().right) {
                here.back().right = x;
                continue;
            }
            here.append({x, x, groups.add()});
            boxes.emplace_back();
        }
        // Runs of neighbouring rows that overlap are one group.
        for (qsizetype i = 0, j = 0; i < here.size() && j < above.size();) {
            if (here[i].left <= above[j].right && above[j].left <= here[i].right)
                groups.join(here[i].group, above[j].group);
            if (here[i].right < above[j].right)
                ++i;
            else
                ++j;
        }
        for (const Span &s : here)
            boxes[size_t(s.group)] = QRect(QPoint(s.left, y), QPoint(s.right, y));
        std::swap(above, here);
    }
    std::vector<QRect> merged(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        QRect &m = merged[size_t(groups.root(int(i)))];
        m = m.isNull() ? boxes[i] : m | boxes[i];
    }
    QList<QRect> out;
    for (const QRect &r : merged) {
        // A single letter or a symbol (a window's close button) is not worth a reading of its own.
        if (r.isNull() || r.height() < kLeast || r.height() > kMost || r.width() < std::max(10, r.height()))
            continue;
        if (roughnessAround(g, r) > kRough || rowsAlike(ink, r)) continue;
        out.append(r);
    }
    std::sort(out.begin(), out.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return out;
}

bool leavesUnread(const QRect &run, const QList<QRect> &read) {
    // Half a line's height unread: the last letter or two of a line a layout cut short.
    return 2 * (run.width() - PageCuts::coveredWidth(run, read)) >= run.height();
}

QList<QRect> toRead(const QList<QRect> &runs, const QList<QRect> &read) {
    QList<QRect> out;
    for (const QRect &run : runs)
        if (leavesUnread(run, read)) out.append(run);
    std::stable_sort(out.begin(), out.end(),
                     [](const QRect &a, const QRect &b) { return a.width() > b.width(); });
    const auto lineShaped = [](const QRect &r) { return r.width() >= kLineShape * r.height(); };
    const qsizetype lines =
        std::min<qsizetype>(std::count_if(out.begin(), out.end(), lineShaped), kMostLineReads);
    if (out.size() > lines + kMostReads) out.resize(lines + kMostReads);
    std::sort(out.begin(), out.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return out;
}

bool plainGround(const QImage &g, const QRect &part) {
    const int background = PageCuts::commonestShade(g, part);
    constexpr int kShade = 32;
    qint64 ground = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = part.left(); x <= part.right(); ++x)
            ground += std::abs(row[x] - background) <= kShade;
    }
    return 5 * ground >= 2 * qint64(part.width()) * part.height();
}

bool parted(const QImage &g, const QRect &left, const QRect &right) {
    const int top = std::max(left.top(), right.top()), bottom = std::min(left.bottom(), right.bottom());
    if (bottom < top) return false;
    // A step of a shade or more between two columns, from above the letters to below them: a
    // window's border or the start of another ground. A gradient steps by a level or two, and the
    // soft sides of letters are no taller than they are.
    constexpr int kStep = 20;
    const int from = std::max(0, top - kSide), to = std::min(g.height() - 1, bottom + kSide);
    for (int x = std::max(1, left.right() + 1); x <= std::min(g.width() - 1, right.left()); ++x) {
        bool edge = true;
        for (int y = from; y <= to && edge; ++y)
            edge = std::abs(g.constScanLine(y)[x] - g.constScanLine(y)[x - 1]) > kStep;
        if (edge) return true;
    }
    return false;
}

namespace {

// The pixels of a frame's ink (`members`, within `box`) that are the frame's own: a letter that
// touches a bar beside it (a scroll thumb) is one piece of ink with it, but stands on no long
// upright run. A frame all around goes whole: what touches it inside reads worse with stubs left.
QList<QPoint> framePixels(const std::vector<QPoint> &members, const QRect &box, bool across) {
    const int w = box.width(), h = box.height();
    std::vector<quint8> at(size_t(w) * size_t(h), 0);
    for (const QPoint &p : members)
        at[size_t(p.y() - box.top()) * size_t(w) + size_t(p.x() - box.left())] = 1;
    const auto member = [&](int x, int y) { return at[size_t(y) * size_t(w) + size_t(x)] != 0; };
    const bool bar = !across; // a bar down one side: only its upright runs are its own
    QList<QPoint> out;
    if (across) {
        for (const QPoint &p : members)
            out.append(p);
        return out;
    }
    // Pixels on a straight run of the frame's ink most of the box long, up or across.
    std::vector<quint8> straight(at.size(), 0);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h;) {
            int end = y;
            while (end < h && member(x, end))
                ++end;
            if (10 * (end - y) >= 6 * h)
                for (int r = y; r < end; ++r)
                    straight[size_t(r) * size_t(w) + size_t(x)] = 1;
            y = std::max(end, y + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            int end = x;
            while (end < w && member(end, y))
                ++end;
            if (!bar && 10 * (end - x) >= 6 * w)
                for (int c = x; c < end; ++c)
                    straight[size_t(y) * size_t(w) + size_t(c)] = 1;
            x = std::max(end, x + 1);
        }
    // Columns from either side that reach from the bar's top to its bottom, ink at least two pixels
    // in five: a stippled scroll thumb, whose dots stand on no long run, and its edge. A letter
    // touching it is shorter than the bar, and stops the walk.
    const auto barColumn = [&](int x) {
        int count = 0, first = -1, last = -1;
        for (int y = 0; y < h; ++y)
            if (member(x, y)) {
                ++count;
                last = y;
                if (first < 0) first = y;
            }
        return first >= 0 && first <= 1 && last >= h - 2 && 5 * count >= 2 * h;
    };
    std::vector<quint8> column(size_t(w), 0);
    for (int x = 0; x < w && barColumn(x); ++x)
        column[size_t(x)] = 1;
    for (int x = w - 1; x >= 0 && barColumn(x); --x)
        column[size_t(x)] = 1;
    // Only where what is left is shorter than the bar: a mark as tall as the letter it touches is
    // no bar, and the letter's edge passes the same test.
    int top = h, bottom = -1;
    for (const QPoint &p : members)
        if (!column[size_t(p.x() - box.left())]) {
            top = std::min(top, p.y() - box.top());
            bottom = std::max(bottom, p.y() - box.top());
        }
    if (bottom >= top && 20 * (bottom - top + 1) > 17 * h) std::fill(column.begin(), column.end(), quint8(0));
    for (const QPoint &p : members) {
        const int x = p.x() - box.left();
        if (column[size_t(x)] || straight[size_t(p.y() - box.top()) * size_t(w) + size_t(x)]) out.append(p);
    }
    return out;
}

} // namespace

QImage unframed(const QImage &g, const QRect &part) {
    QImage out = g.copy(part);
    const int w = out.width(), h = out.height();
    const int background = PageCuts::commonestShade(out, out.rect());
    constexpr int kInk = 32;
    const auto ink = [&](int x, int y) { return std::abs(out.constScanLine(y)[x] - background) > kInk; };
    // Text over a gradient or a picture has no one ground to tell a frame from: nothing is taken away.
    if (!plainGround(g, part)) return out;
    // Within a frame, what stands inside it is judged again: a scroll bar beside a field's text.
    QRect within = out.rect();
    for (bool framed = true; framed;) {
        framed = false;
        std::vector<quint8> seen(size_t(w) * size_t(h), 0);
        std::vector<QPoint> stack, members;
        for (int y0 = within.top(); y0 <= within.bottom() && !framed; ++y0) {
            for (int x0 = within.left(); x0 <= within.right(); ++x0) {
                if (seen[size_t(y0) * size_t(w) + size_t(x0)] || !ink(x0, y0)) continue;
                members.clear();
                stack.assign(1, QPoint(x0, y0));
                seen[size_t(y0) * size_t(w) + size_t(x0)] = 1;
                QRect box;
                while (!stack.empty()) {
                    const QPoint p = stack.back();
                    stack.pop_back();
                    members.push_back(p);
                    box |= QRect(p, QSize(1, 1));
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int x = p.x() + dx, y = p.y() + dy;
                            if (!within.contains(x, y) || seen[size_t(y) * size_t(w) + size_t(x)] ||
                                !ink(x, y))
                                continue;
                            seen[size_t(y) * size_t(w) + size_t(x)] = 1;
                            stack.push_back({x, y});
                        }
                }
                // A frame, or a bar down one side (a border, a scroll bar): no letter is that tall.
                // A frame around the whole run is the run's box: the part's margin around it leaves a
                // short or narrow one (a field, an oval button) under the size a frame needs.
                const QRect run = within.adjusted(kSide, kSide, -kSide, -kSide);
                const bool aroundRun = within == out.rect() && box.top() <= run.top() + 1 &&
                                       box.bottom() >= run.bottom() - 1 && box.left() <= run.left() + 1 &&
                                       box.right() >= run.right() - 1;
                const bool across = aroundRun || 10 * box.width() >= 9 * within.width();
                const bool atSide =
                    box.left() <= within.left() + kSide + 1 || box.right() >= within.right() - kSide - 1;
                // A frame of its own (an oval button beside another) is as tall as the run, wider than
                // tall, and holds other ink: a letter holds none.
                const auto holdsInk = [&] {
                    int inside = 0;
                    for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
                        for (int x = box.left() + 2; x <= box.right() - 2; ++x)
                            inside += ink(x, y) && !seen[size_t(y) * size_t(w) + size_t(x)];
                    return inside >= 2 * box.height();
                };
                const bool ownFrame = !across && within == out.rect() &&
                                      10 * box.height() >= 8 * run.height() && box.width() >= box.height() &&
                                      holdsInk();
                if (!ownFrame &&
                    ((!aroundRun && 10 * box.height() < 8 * within.height()) || (!across && !atSide)))
                    continue;
                const QList<QPoint> frame = framePixels(members, box, across || ownFrame);
                for (const QPoint &p : frame)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int x = p.x() + dx, y = p.y() + dy;
                            if (x < 0 || y < 0 || x >= w || y >= h) continue;
                            // The frame's own pixels and its soft edges, not the text beside them.
                            if ((dx == 0 && dy == 0) || !ink(x, y)) out.scanLine(y)[x] = uchar(background);
                        }
                if (across && !ownFrame && box.height() > 4 && box.width() > 4) {
                    within = box.adjusted(1, 1, -1, -1);
                    framed = true;
                    break;
                }
            }
        }
    }
    return out;
}

namespace {

int lettersAndDigits(const QString &text) {
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }));
}

bool isSure(const Word &w) {
    return w.confidence >= kSure && lettersAndDigits(w.text) >= 2;
}

} // namespace

QString sureText(const QList<Word> &words) {
    const auto sure = isSure;
    // A sign read surely ends the text too (a prompt's "~" or "$").
    const auto bound = [](const Word &w) { return w.confidence >= kSure; };
    if (std::none_of(words.begin(), words.end(), sure)) return {};
    const auto first = std::find_if(words.begin(), words.end(), bound);
    const auto last = std::find_if(words.rbegin(), words.rend(), bound).base();
    int all = 0, held = 0;
    QStringList texts;
    for (auto w = first; w != last; ++w) {
        const int n = lettersAndDigits(w->text);
        all += n;
        held += sure(*w) ? n : 0;
        texts.append(w->text);
    }
    return 2 * held >= all ? texts.join(' ') : QString();
}

QString joined(const QString &line, const QRect &lineBox, const QString &run, const QRect &runBox) {
    const bool pastLeft = runBox.left()<lineBox.left(), pastRight = runBox.right()> lineBox.right();
    if (pastLeft == pastRight || line.isEmpty()) return {};
    QStringList kept;
    const double perCharacter = double(lineBox.width()) / double(line.size());
    for (qsizetype start = 0; start < line.size();) {
        qsizetype end = line.indexOf(' ', start);
        if (end < 0) end = line.size();
        const double middle = lineBox.left() + perCharacter * double(start + end) / 2;
        if (end > start && (pastRight ? middle < runBox.left() : middle > runBox.right()))
            kept.append(line.mid(start, end - start));
        start = end + 1;
    }
    if (kept.isEmpty()) return run;
    return pastRight ? kept.join(' ') + ' ' + run : run + ' ' + kept.join(' ');
}

QString withPronoun(const QString &line) {
    QStringList words = line.split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != QLatin1String("|") || words[i + 1].isEmpty() || !words[i + 1].front().isLower())
            continue;
        const QString before = i > 0 ? words[i - 1] : QString();
        if (before.isEmpty() || before.endsWith(',') || before.endsWith('.') || before.endsWith('!') ||
            before.endsWith('?'))
            words[i] = QStringLiteral("I");
    }
    return words.join(' ');
}

} // namespace pevrix::InkRuns
