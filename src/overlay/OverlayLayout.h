#pragma once

#include <QObject>

namespace pevrix {

// The overlay's height limits and its measured body height, shared by the panel and the view.
// The view writes bodyContentHeight; the panel writes maxBody and historyBody.
class OverlayLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal bodyContentHeight READ bodyContentHeight WRITE setBodyContentHeight NOTIFY
                   bodyContentHeightChanged)
    Q_PROPERTY(qreal maxBody READ maxBody WRITE setMaxBody NOTIFY maxBodyChanged)
    Q_PROPERTY(qreal historyBody READ historyBody WRITE setHistoryBody NOTIFY historyBodyChanged)
public:
    explicit OverlayLayout(QObject *parent = nullptr);

    qreal bodyContentHeight() const { return m_bodyContentHeight; }
    void setBodyContentHeight(qreal height);
    qreal maxBody() const { return m_maxBody; }
    void setMaxBody(qreal height);
    qreal historyBody() const { return m_historyBody; }
    void setHistoryBody(qreal height);

signals:
    void bodyContentHeightChanged();
    void maxBodyChanged();
    void historyBodyChanged();
    void changed();

private:
    qreal m_bodyContentHeight = 0;
    qreal m_maxBody = 380;
    qreal m_historyBody = 480;
};

} // namespace pevrix
