// RWActionController: the actions offered for one object (an episode, a
// podcast, a station or a player item): subclasses list all their actions in
// order (allActions); the offered ones are those whose condition holds for
// the current object, in that order, recomputed when the object changes or
// on reloadActions and published through setAvailableActions (which
// subclasses may override to post-process). presentAvailableActionsFromView
// shows them as an action sheet of the toolkit's alert controller: the TV
// has no popovers. Main thread.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"
#include "podcasts/Externals/DERIDore/RWAction.h"

namespace plat::ui {
class TabBarController;
class View;
}  // namespace plat::ui

class RWActionSheetAction;

class RWActionControllerDelegate {
 public:
  virtual ~RWActionControllerDelegate() = default;
  virtual bool isHorizontallyCompact() = 0;
  virtual plat::ui::TabBarController* tabBarController() = 0;
  // Actions present their screens through this.
  virtual void presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                                     std::function<void()> completion) = 0;
  // Sent after an action chosen in a sheet ran.
  virtual void didPerformActionInSheet(RWAction&) {}
};

class RWActionController {
 public:
  using ActionRef = std::shared_ptr<RWAction>;

  explicit RWActionController(RWActionControllerDelegate* delegate = nullptr) : delegate_(delegate) {}
  virtual ~RWActionController();
  RWActionController(const RWActionController&) = delete;
  RWActionController& operator=(const RWActionController&) = delete;

  // Not owned.
  RWActionControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(RWActionControllerDelegate* delegate) { delegate_ = delegate; }

  const std::any& actionObject() const { return object_; }
  // Offers the actions anew for the object.
  void setActionObject(std::any object);
  template <typename T>
  const T* actionObjectAs() const {
    return std::any_cast<T>(&object_);
  }

  // The full ordered list (subclasses).
  virtual std::vector<ActionRef> allActions() { return {}; }
  const std::vector<ActionRef>& availableActions() const { return available_; }
  virtual void setAvailableActions(std::vector<ActionRef> actions) { available_ = std::move(actions); }
  // Subclasses may skip a recomputation that would change nothing.
  virtual void reloadActions();
  // The action that gathers further actions (subclasses); made on first use.
  virtual ActionRef createMoreAction() { return nullptr; }
  const ActionRef& moreAction();

  // Shows the offered actions as a sheet from the view; what was presented
  // (the sheet's action) or nothing when nothing is offered.
  std::shared_ptr<RWActionSheetAction> presentAvailableActionsFromView(plat::ui::View* view);
  void updateActionSheetsAndPopovers();
  void dismissActionSheetsAndPopovers();
  // Forgets the object and closes what it showed.
  virtual void prepareForReuse();

 private:
  RWActionControllerDelegate* delegate_;
  std::any object_;
  std::vector<ActionRef> available_;
  ActionRef more_;
  std::shared_ptr<RWActionSheetAction> sheet_;
};
