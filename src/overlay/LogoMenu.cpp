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
        case OverlayRules::MenuRow::quickAction:
            action = [&model, a = *row.quick] { model.runQuickAction(a); };
            break;
        case OverlayRules::MenuRow::separator:
            break;
        case OverlayRules::MenuRow::copyAnswer:
            action = [&model] { model.copyAnswer(); };
            break;
        case OverlayRules::MenuRow::history:
            action = [&view] {
                if (view.commands.openHistory) view.commands.openHistory();
            };
            break;
        case OverlayRules::MenuRow::selectArea:
            action = [&view] {
                if (view.pickArea) view.pickArea();
            };
            break;
        case OverlayRules::MenuRow::settings:
            action = [&model] {
                if (model.onOpenSettings) model.onOpenSettings();
            };
            break;
        case OverlayRules::MenuRow::installUpdate:
        case OverlayRules::MenuRow::checkForUpdates:
            // Decided again when chosen: an update found meanwhile installs.
            action = [&view, &model] {
                if (view.updateOffer && view.updateOffer()) {
                    if (view.onInstallUpdate) view.onInstallUpdate();
                } else if (model.onOpenSettings) {
                    model.onOpenSettings();
                }
            };
            break;
        case OverlayRules::MenuRow::hide:
            action = [&model] {
                if (model.onHide) model.onHide();
            };
            break;
        case OverlayRules::MenuRow::quit:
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
