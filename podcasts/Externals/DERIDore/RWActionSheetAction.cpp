/*
 * Shows a list of actions as an alert and runs the one chosen. The alert's handler finds the
 * choice by its index, so the actions keep their order and the cancel entry comes last. shown_ and
 * sheetActions_ describe the sheet now open and are set and cleared together.
 */
#include "podcasts/Externals/DERIDore/RWActionSheetAction.h"

#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"

RWActionSheetAction::~RWActionSheetAction() = default;

const std::shared_ptr<plat::ui::Button>& RWActionSheetAction::button() {
  if (!button_ && buttonBlock_) {
    // A block that gives no button is asked again on the next call, as nothing is kept.
    button_ = buttonBlock_();
    // Pressing the button runs the action with it as the sender.
    std::weak_ptr<RWAction> weak = weak_from_this();
    if (button_)
      button_->addTarget(this, "buttonTapped:", [weak](plat::ui::Control& sender) {
        if (auto self = weak.lock()) self->buttonTapped(&sender);
      }, plat::ui::controlevent::kTouchUpInside | plat::ui::controlevent::kPrimaryActionTriggered);
  }
  return button_;
}

std::optional<std::string> RWActionSheetAction::titleForAlertController() {
  if (!titleBlock_) return std::nullopt;
  return titleBlock_(*this);
}

void RWActionSheetAction::showActionSheetWithActions(const std::vector<ActionRef>& actions, plat::ui::View*) {
  // An open sheet is cancelled first, so shown_ names one sheet at a time.
  dismissActionSheet();
  plat::ui::Alert sheet;
  sheet.style = plat::ui::Alert::Style::kActionSheet;
  sheet.title = titleForAlertController().value_or(std::string());
  for (const auto& a : actions)
    sheet.actions.push_back({a->title(), a->isDestructive() ? plat::ui::AlertAction::Style::kDestructive
                                                            : plat::ui::AlertAction::Style::kDefault});
  sheet.actions.push_back({cancelTitle_, plat::ui::AlertAction::Style::kCancel});
  sheetActions_ = actions;
  // The handler holds the action weakly and the chosen one strongly, so a
  // sheet answered after its owner went runs the choice's own block only.
  std::weak_ptr<RWAction> weak = shared_from_this();
  auto chosenActions = actions;
  // The id is known only once present returns, after the handler is built, so the two share a cell
  // that is filled in afterwards.
  auto id = std::make_shared<uint64_t>(0);
  *id = plat::ui::AlertCenter::shared().present(
      std::move(sheet), [weak, chosenActions, id](size_t index, const std::vector<std::string>&) {
        auto self = std::static_pointer_cast<RWActionSheetAction>(weak.lock());
        // A sheet that was dismissed or replaced no longer matches shown_ and must not clear the
        // state of a newer one.
        if (self && self->shown_ == *id) {
          self->shown_.reset();
          self->sheetActions_.clear();
        }
        // With three actions, indexes 0 to 2 run a choice and 3 is the cancel entry.
        if (index >= chosenActions.size()) return;
        RWAction& chosen = *chosenActions[index];
        RWActionController* controller = chosen.controller();
        chosen.buttonTapped(nullptr);
        if (controller && controller->delegate()) controller->delegate()->didPerformActionInSheet(chosen);
      });
  shown_ = *id;
}

void RWActionSheetAction::dismissActionSheet() {
  if (!shown_) return;
  const uint64_t id = *shown_;
  // Taken before the list is cleared, since the number of actions is the index of the cancel
  // entry.
  const size_t cancel = sheetActions_.size();
  shown_.reset();
  sheetActions_.clear();
  (void)plat::ui::AlertCenter::shared().answer(id, cancel);
}
