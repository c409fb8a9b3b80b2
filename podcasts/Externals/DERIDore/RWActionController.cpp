/*
 * Keeps the list of actions offered for one object and shows it as a sheet. A new object leads to
 * reloadActions, which binds the listed actions to this controller, filters them by their
 * condition and hands the rest to setAvailableActions; that stored list is what the sheet later
 * shows.
 */
#include "podcasts/Externals/DERIDore/RWActionController.h"

#include "podcasts/Externals/DERIDore/RWActionSheetAction.h"

RWActionController::~RWActionController() {
  // Actions are shared, so one may have been bound to another controller since; it is unbound here
  // only while it still points to this one.
  for (const auto& a : available_)
    if (a->controller() == this) a->setController(nullptr);
  if (more_ && more_->controller() == this) more_->setController(nullptr);
  if (sheet_) sheet_->setController(nullptr);
}

void RWActionController::setActionObject(std::any object) {
  object_ = std::move(object);
  reloadActions();
}

void RWActionController::reloadActions() {
  std::vector<ActionRef> offered;
  for (const auto& action : allActions()) {
    if (!action) continue;
    // Bound before the condition is asked, so an action can already reach its controller while
    // deciding.
    action->setController(this);
    if (action->isAvailableForController(*this)) offered.push_back(action);
  }
  setAvailableActions(std::move(offered));
}

const RWActionController::ActionRef& RWActionController::moreAction() {
  if (!more_) {
    more_ = createMoreAction();
    if (more_) more_->setController(this);
  }
  return more_;
}

std::shared_ptr<RWActionSheetAction> RWActionController::presentAvailableActionsFromView(plat::ui::View* view) {
  if (available_.empty()) return nullptr;
  if (!sheet_) sheet_ = std::make_shared<RWActionSheetAction>();
  sheet_->setController(this);
  sheet_->showActionSheetWithActions(available_, view);
  return sheet_;
}

void RWActionController::updateActionSheetsAndPopovers() {
  if (sheet_) sheet_->updateActionSheet();
}

void RWActionController::dismissActionSheetsAndPopovers() {
  if (sheet_) sheet_->dismissActionSheet();
}

void RWActionController::prepareForReuse() {
  // Closed while the actions are still in place, then the object and list are dropped.
  dismissActionSheetsAndPopovers();
  object_.reset();
  available_.clear();
}
