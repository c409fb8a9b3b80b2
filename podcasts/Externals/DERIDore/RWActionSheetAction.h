// RWActionSheetAction: an action that opens a further sheet of actions. On
// this platform a sheet is an action sheet of the toolkit's alert controller
// (plat::ui::AlertCenter, drawn by AlertPresenter and listed on the control
// socket): one choice per action, in order, then "Cancel"; Menu cancels. A
// choice runs that action (without a sender) and then tells the
// controller's delegate didPerformActionInSheet. The TV has no popovers, so
// the action answers updateActionSheet and dismissActionSheet only.
//
// The button that shows it comes from the button block, made on first use;
// pressing it runs the action with the button as the sender.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "podcasts/Externals/DERIDore/RWAction.h"

class RWActionSheetAction : public RWAction {
 public:
  using ActionRef = std::shared_ptr<RWAction>;
  using ButtonBlock = std::function<std::shared_ptr<plat::ui::Button>()>;
  using TitleBlock = std::function<std::optional<std::string>(RWActionSheetAction& action)>;

  using RWAction::RWAction;
  ~RWActionSheetAction() override;
  // A new, initialised instance of the class asked for.
  template <typename T = RWActionSheetAction>
  static std::shared_ptr<T> action() {
    return std::make_shared<T>();
  }

  void setButtonBlock(ButtonBlock block) { buttonBlock_ = std::move(block); }
  const std::shared_ptr<plat::ui::Button>& button();
  void setTitleForAlertControllerBlock(TitleBlock block) { titleBlock_ = std::move(block); }
  // The sheet's title: the block's answer, none without a block.
  std::optional<std::string> titleForAlertController();

  // The last choice's text; the application, which owns the string table,
  // gives its own ("Cancel" until then).
  void setCancelTitle(std::string title) { cancelTitle_ = std::move(title); }

  void showActionSheetWithActions(const std::vector<ActionRef>& actions, plat::ui::View* fromButton);
  // What the sheet now showing offers (empty when none shows) and its alert.
  const std::vector<ActionRef>& sheetActions() const { return sheetActions_; }
  std::optional<uint64_t> shownAlertId() const { return shown_; }

  // The optional operations and whether the action answers them.
  virtual bool answersUpdateActionSheet() const { return true; }
  virtual bool answersDismissActionSheet() const { return true; }
  virtual bool answersUpdatePopover() const { return false; }
  virtual bool answersDismissPopover() const { return false; }
  // Nothing moves on the TV's canvas: a sheet showing stays as it is.
  virtual void updateActionSheet() {}
  // Closes the sheet as its "Cancel" would.
  virtual void dismissActionSheet();
  virtual void updatePopover() {}
  virtual void dismissPopover() {}

 private:
  ButtonBlock buttonBlock_;
  TitleBlock titleBlock_;
  std::shared_ptr<plat::ui::Button> button_;
  std::vector<ActionRef> sheetActions_;
  std::optional<uint64_t> shown_;
  std::string cancelTitle_ = "Cancel";
};
