/*
 * Passes one optional colour theme on to the offered actions. A changed theme and a new list of
 * actions both end in setupActions, so the actions get the theme whichever comes last.
 */
#include "podcasts/Source/Classes/View Controllers/BWActionController.h"

#include "podcasts/Source/Classes/View Controllers/BWMoreActionSheetAction.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

void BWActionController::setColorTheme(const std::optional<BWColorTheme>& theme) {
  // Presence is compared first, so theme_ is dereferenced only when both themes exist.
  const bool same = theme_.has_value() == theme.has_value() && (!theme || theme_->isEqual(*theme));
  if (same) return;
  theme_ = theme;
  setupActions();
}

void BWActionController::setAvailableActions(std::vector<ActionRef> actions) {
  // The base must store the list first, because setupActions reads it back through
  // availableActions.
  RWActionController::setAvailableActions(std::move(actions));
  setupActions();
}

void BWActionController::setupActions() {
  for (const auto& action : availableActions())
    if (auto* themeable = dynamic_cast<BWColorThemeable*>(action.get())) themeable->setColorTheme(theme_);
}

RWActionController::ActionRef BWActionController::createMoreAction() { return BWMoreActionSheetAction::action(); }
