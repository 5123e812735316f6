/*
 * Turns the menu rows chosen by OverlayRules into titles with actions. The update offer is read
 * once to choose the rows, while the callbacks are tested when a row is chosen, so one set after
 * the menu was built still runs and an empty one does nothing. The actions hold references to the
 * view and the model, so both must outlive the returned items.
 */
#include "LogoMenu.h"

#include "assistant/AssistantModel.h"
#include "overlay/OverlayRules.h"
#include "overlay/OverlayView.h"

namespace pevrix::LogoMenu {

QList<ClosureMenu::Item> items(OverlayView &view, AssistantModel &model) {
    QList<ClosureMenu::Item> items;
    const std::optional<QString> offer = view.updateOffer ? view.updateOffer() : std::nullopt;
    for (const OverlayRules::MenuRow &row : OverlayRules::menuRows(offer)) {
        std::function<void()> action;
        switch (row.action) {
        case OverlayRules::MenuRow::QuickAction:
            // The quick action is copied into the closure because `row` ends with this loop pass,
            // long before the action runs. Rows of this kind must carry a quick action, as it is
            // dereferenced unchecked.
            action = [&model, a = *row.quick] { model.runQuickAction(a); };
            break;
        case OverlayRules::MenuRow::Separator:
            // A separator keeps an empty action, so callers must test an action before calling it.
            break;
        case OverlayRules::MenuRow::CopyAnswer:
            action = [&model] { model.copyAnswer(); };
            break;
        case OverlayRules::MenuRow::History:
            action = [&view] {
                if (view.commands.openHistory) view.commands.openHistory();
            };
            break;
        case OverlayRules::MenuRow::SelectArea:
            action = [&view] {
                if (view.pickArea) view.pickArea();
            };
            break;
        case OverlayRules::MenuRow::Settings:
            action = [&model] {
                if (model.onOpenSettings) model.onOpenSettings();
            };
            break;
        case OverlayRules::MenuRow::InstallUpdate:
        case OverlayRules::MenuRow::CheckForUpdates:
            // Decided again when chosen: an update found meanwhile installs.
            action = [&view, &model] {
                if (view.updateOffer && view.updateOffer()) {
                    if (view.onInstallUpdate) view.onInstallUpdate();
                } else if (model.onOpenSettings) {
                    model.onOpenSettings();
                }
            };
            break;
        case OverlayRules::MenuRow::Hide:
            action = [&model] {
                if (model.onHide) model.onHide();
            };
            break;
        case OverlayRules::MenuRow::Quit:
            action = [&view] {
                if (view.onQuit) view.onQuit();
            };
            break;
        }
        items.append({row.title, action});
    }
    return items;
}

} // namespace pevrix::LogoMenu
