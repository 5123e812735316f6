#pragma once

#include "assistant/ClosureMenu.h"

namespace pevrix {

class AssistantModel;
class OverlayView;

namespace LogoMenu {

// The rows of the overlay's logo menu with what each does: the model's commands and the view's
// seams, read when a row is chosen.
QList<ClosureMenu::Item> items(OverlayView &view, AssistantModel &model);

} // namespace LogoMenu

} // namespace pevrix
