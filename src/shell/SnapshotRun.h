#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace pevrix {

class OverlayLayout;
class Paths;

// `pevrix --snapshot DIR`: every screen of the program drawn from demo data into PNG files, for
// reviewers and CI. Extends the overlay's Snapshot helpers.
namespace Snapshot {

// The picture names (without ".png") in writing order.
QStringList names();

// Runs posted work until `settled` answers true after a pass, never longer than 0.6 s.
void settle(const std::function<bool()> &settled);

// Shows `widget` off screen at `size`, lets it settle and returns what it draws.
QImage draw(QWidget *widget, QSize size, const std::function<bool()> &settled);

// An overlay view over `layout` that reports its whole height through `onHeight`.
using OverlayMaker = std::function<QWidget *(OverlayLayout &layout, std::function<void(qreal)> onHeight)>;
// The overlay's picture: a view measured twice at 621 × 900 over one layout, then drawn at
// 621 × the last height reported (300 when none was). Each pass settles once the reported
// height repeats.
QImage shot(const OverlayMaker &make);

// `image` over the backdrop as `folder`/`name`.png (atomically, replacing what is there). An
// empty picture or a failed write gets a line naming the file on stderr and false.
[[nodiscard]] bool write(const QImage &image, const QString &folder, const QString &name);

// Draws every picture into the existing `folder` with the application running, over services
// built over `paths` (signed out, nothing scheduled). The exit status: 0, or 1 when any picture
// failed.
int run(const QString &folder, const Paths &paths);

// Points HOME at `home` and the XDG folders where a user's profile keeps them under it
// (~/.config, ~/.local/share, ~/.local/state, ~/.cache), creating them, so that the pictures name
// folders as a user would see them.
void useProfileAt(const QString &home);

// The whole program for `--snapshot folder`, called before any QApplication exists: checks the
// folder (2 when it is not one), points the XDG folders into a temporary folder removed at the
// end (also when a signal stops the run), picks the offscreen platform unless QT_QPA_PLATFORM is
// set, and runs.
int main(int argc, char **argv, const QString &folder);

} // namespace Snapshot
} // namespace pevrix
