/*
 * Shows an image in a separate top-level window, sized and centred within the visible frame.
 * show() closes the previous window, builds a new one around a view that scales the image, and
 * watches it through eventFilter(). Closing clears m_window at once, while Qt deletes the window
 * itself later. The window has no parent, so the destructor deletes one that is still open.
 */
#include "ScreenshotPreview.h"

#include "platform/PreferencesStore.h"
#include "platform/WindowTraits.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pevrix {

QSizeF previewSize(const QSizeF &image, const QSizeF &visibleFrame) {
    // The smallest factor wins. A 3000 × 1000 image in a 1200 × 800 frame gives 960 / 3000 = 0.32
    // and 640 / 1000 = 0.64, so it becomes 960 × 320.
    const qreal w = image.width(), h = image.height();
    const qreal k = std::min({0.8 * visibleFrame.width() / std::max<qreal>(1, w),
                              0.8 * visibleFrame.height() / std::max<qreal>(1, h), qreal(1)});
    return {w * k, h * k};
}

namespace {

// The image, scaled proportionally to the window; any click or Escape closes the window.
class ClickCloseImageView : public QWidget {
public:
    ClickCloseImageView(const QImage &image, QWidget *parent)
        : QWidget(parent)
        , m_image(image) {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fitted again at each paint, so after the user resizes the window the image keeps its
        // proportions, centred, with the dark window background in the margins.
        QSizeF fitted = m_image.deviceIndependentSize();
        fitted.scale(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                            fitted);
        painter.drawImage(target, m_image);
    }
    void mousePressEvent(QMouseEvent *) override { window()->close(); }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape) {
            window()->close();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QImage m_image;
};

} // namespace

ScreenshotPreview::ScreenshotPreview(PreferencesStore &prefs)
    : m_settings(prefs) {
    visibleFrame = [] {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return QRectF(screen->availableGeometry());
        return QRectF(0, 0, 1200, 800);
    };
}

ScreenshotPreview::~ScreenshotPreview() {
    delete m_window;
}

void ScreenshotPreview::show(const QImage &image) {
    // Closing runs eventFilter() right away, which clears m_window before the new window is stored
    // below.
    if (m_window) m_window->close();
    const QRectF frame = visibleFrame();
    const QSizeF size = previewSize(image.deviceIndependentSize(), frame.size());

    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title());
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    window->setPalette(dark);
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new ClickCloseImageView(image, window);
    layout->addWidget(view);
    window->resize(QSizeF(std::round(size.width()), std::round(size.height())).toSize());
    window->move((frame.center() - QPointF(window->width() / 2.0, window->height() / 2.0)).toPoint());
    window->installEventFilter(this);
    // Read at every show, so a changed preference applies from the next preview.
    WindowTraits::setAlwaysOnTop(window, true);
    WindowTraits::applyHideFromScreenShare(window, m_settings.hideFromScreenShare());
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
    // Key events go to the focused widget, so Escape needs the view to have the focus.
    view->setFocus();
}

bool ScreenshotPreview::eventFilter(QObject *watched, QEvent *event) {
    // WA_DeleteOnClose deletes the window only later, so without this window() would still return
    // the closed one. The comparison keeps an older window from clearing a newer one. Returning
    // false lets the close go ahead.
    if (event->type() == QEvent::Close && watched == m_window) m_window = nullptr;
    return false;
}

} // namespace pevrix
