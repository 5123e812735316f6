/*
 * Finds actions whose hot key is already taken by an earlier action, comparing positions and
 * modifiers but not labels.
 */
#include "HotKeyConflicts.h"

#include <algorithm>

namespace pevrix::HotKeyConflicts {

bool sameCombination(const HotKeyBinding &a, const HotKeyBinding &b) {
    return a.keyCode == b.keyCode && a.modifiers == b.modifiers;
}

QList<HotKeyAction> losers(const QList<HotKeyAction> &wanted, const HotKeyBindings &bindings) {
    QList<HotKeyAction> ordered = wanted;
    // Enum order decides who keeps a combination, whatever order the caller passed.
    std::sort(ordered.begin(), ordered.end(), [](HotKeyAction a, HotKeyAction b) { return int(a) < int(b); });
    QList<HotKeyAction> kept, lost;
    for (HotKeyAction action : ordered) {
        const auto it = bindings.find(action);
        // Unset bindings are skipped, or two of them with equal codes would count as a clash.
        if (it == bindings.end() || it->second.key.isEmpty()) continue;
        const bool taken = std::any_of(kept.cbegin(), kept.cend(), [&](HotKeyAction k) {
            // at() can't throw: an action enters `kept` only after find() succeeded.
            return sameCombination(bindings.at(k), it->second);
        });
        (taken ? lost : kept).append(action);
    }
    return lost;
}

} // namespace pevrix::HotKeyConflicts
