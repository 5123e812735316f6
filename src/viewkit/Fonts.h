#pragma once

#include <QFont>

namespace pevrix {

// Every font of the interface comes from here. Sizes are device-independent pixels (the design's
// points); Qt sizes fonts in typographic points, so the helpers convert.
namespace Fonts {

// Qt points for a size in device-independent pixels, at the screen's logical resolution.
qreal pointsFromPixels(qreal pixels);

// The interface font (Inter, falling back to Noto for Devanagari and Arabic).
QFont ui(qreal pixels, QFont::Weight weight = QFont::Normal);
// The monospaced font of code (DejaVu Sans Mono).
QFont mono(qreal pixels);
// The icon font (Material Icons), whose glyphs fill a square of `pixels`.
QFont icons(qreal pixels);

// Registers the bundled font files Qt may not know yet; called by the helpers on first use.
void ensureLoaded();

} // namespace Fonts
} // namespace pevrix
