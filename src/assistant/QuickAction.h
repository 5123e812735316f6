#pragma once

#include <QList>
#include <QString>

namespace pevrix {

// The preset requests of the overlay's logo menu, in menu order.
enum class QuickAction { Assist, WhatToSay, FollowUps, Recap };

namespace QuickActions {

const QList<QuickAction> &all();
// The menu title, also shown as the turn's question.
QString title(QuickAction action);
// The request text sent to the model, exactly as written.
QString request(QuickAction action);

} // namespace QuickActions
} // namespace pevrix
