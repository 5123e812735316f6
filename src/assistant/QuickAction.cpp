/*
 * Holds the fixed texts behind the quick actions and looks them up by enumerator, keeping no state
 * apart from one constant list.
 */
#include "QuickAction.h"

#include "assistant/AnswerPrompt.h"

namespace pevrix::QuickActions {

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference.
const QList<QuickAction> &all() {
    static const QList<QuickAction> actions{QuickAction::Assist, QuickAction::WhatToSay,
                                            QuickAction::FollowUps, QuickAction::Recap};
    return actions;
}

// Without a default case, the compiler can warn when a new enumerator has no text; the empty
// string after the switch serves values outside the enum.
QString title(QuickAction action) {
    switch (action) {
    case QuickAction::Assist:
        return QStringLiteral("Answer their question");
    case QuickAction::WhatToSay:
        return QStringLiteral("What should I say?");
    case QuickAction::FollowUps:
        return QStringLiteral("Follow-up questions");
    case QuickAction::Recap:
        return QStringLiteral("Recap");
    }
    return {};
}

QString request(QuickAction action) {
    switch (action) {
    case QuickAction::Assist:
        return AnswerPrompt::kAnswerTheirQuestion;
    // This wording is shared with the answer prompt, so changing it there changes this action too.
    case QuickAction::WhatToSay:
        return QStringLiteral(
            "What should I say next? If someone just asked me something, use the Question / Say "
            "this / Why layout for that question. Otherwise give me 1\u20133 natural sentences to "
            "say next.");
    case QuickAction::FollowUps:
        return QStringLiteral(
            "Suggest 3 sharp follow-up questions I could ask right now, based on the conversation.");
    case QuickAction::Recap:
        return QStringLiteral(
            "Recap the conversation so far in short bullet points, then list any open questions "
            "or action items.");
    }
    return {};
}

} // namespace pevrix::QuickActions
