/*
 * Each setter ignores a height equal to the stored one, which ends the loop of measuring,
 * publishing and syncing; otherwise it stores the value first and then emits its own signal and
 * changed().
 */
#include "OverlayLayout.h"

namespace pevrix {

OverlayLayout::OverlayLayout(QObject *parent)
    : QObject(parent) {}

void OverlayLayout::setBodyContentHeight(qreal height) {
    if (height == m_bodyContentHeight) return;
    m_bodyContentHeight = height;
    emit bodyContentHeightChanged();
    emit changed();
}

void OverlayLayout::setMaxBody(qreal height) {
    if (height == m_maxBody) return;
    m_maxBody = height;
    emit maxBodyChanged();
    emit changed();
}

void OverlayLayout::setHistoryBody(qreal height) {
    if (height == m_historyBody) return;
    m_historyBody = height;
    emit historyBodyChanged();
    emit changed();
}

} // namespace pevrix
