#pragma once

#include "store/HotKeyBinding.h"

#include <QList>
#include <map>

namespace pevrix {

// What became of one action's hot key at the last registration pass.
enum class HotKeyRegistration {
    Registered,
    Refused,     // another program holds the combination
    NoKey,       // the keyboard has no key at that position
    NoX11,       // global hot keys need an X11 session
    SameAsOther, // an earlier action of the pass has the same combination
    Off,         // unbound, or not wanted in the current state
};
using HotKeyResults = std::map<HotKeyAction, HotKeyRegistration>;

namespace HotKeyConflicts {

// Whether two bindings are the same key combination (the labels don't matter).
bool sameCombination(const HotKeyBinding &a, const HotKeyBinding &b);

// X11 lets one client grab a combination twice and releasing either drops both, so a
// combination already taken in the pass is refused: of the actions in `wanted` (any order),
// the first in HotKeyAction order keeps it. Answers the actions that lose theirs.
QList<HotKeyAction> losers(const QList<HotKeyAction> &wanted, const HotKeyBindings &bindings);

} // namespace HotKeyConflicts
} // namespace pevrix
