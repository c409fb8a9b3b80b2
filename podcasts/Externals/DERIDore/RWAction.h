// RWAction: one thing a person can do with the object an action controller
// acts on: a title, an icon, whether it destroys, the condition that offers
// it for the controller's current object and the block that does it.
//
// An action belongs to at most one controller at a time (set when the
// controller offers it); it does not keep the controller alive. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/image/Image.h"

namespace plat::ui {
class View;
}

class RWActionController;

class RWAction : public std::enable_shared_from_this<RWAction> {
 public:
  using ConditionBlock = std::function<bool(RWActionController& controller)>;
  // The sender is absent when the action comes from a menu or a sheet.
  using ActionBlock = std::function<void(RWActionController& controller, plat::ui::View* sender)>;

  RWAction() = default;
  RWAction(std::string title, plat::image::ImageRef icon) : title_(std::move(title)), icon_(std::move(icon)) {}
  virtual ~RWAction() = default;
  template <typename T = RWAction>
  static std::shared_ptr<T> make() {
    return std::make_shared<T>();
  }

  virtual std::string title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const plat::image::ImageRef& icon() const { return icon_; }
  void setIcon(plat::image::ImageRef icon) { icon_ = std::move(icon); }
  bool isDestructive() const { return destructive_; }
  void setDestructive(bool destructive) { destructive_ = destructive; }
  void setConditionBlock(ConditionBlock block) { condition_ = std::move(block); }
  void setActionBlock(ActionBlock block) { action_ = std::move(block); }
  const ActionBlock& actionBlock() const { return action_; }

  // Whether the controller offers it now (no condition: always).
  bool isAvailableForController(RWActionController& controller) const {
    return !condition_ || condition_(controller);
  }
  RWActionController* controller() const { return controller_; }
  virtual void setController(RWActionController* controller) { controller_ = controller; }
  // Runs the action block with the action's controller and the sender;
  // nothing without either.
  void buttonTapped(plat::ui::View* sender);

 private:
  std::string title_;
  plat::image::ImageRef icon_;
  bool destructive_ = false;
  ConditionBlock condition_;
  ActionBlock action_;
  RWActionController* controller_ = nullptr;
};

// RWDynamicTitleAction: an action whose title comes from its controller's
// current object.
class RWDynamicTitleAction : public RWAction {
 public:
  using TitleBlock = std::function<std::string(RWActionController& controller)>;
  void setTitleBlock(TitleBlock block) { titleBlock_ = std::move(block); }
  // The block's title for the controller; the plain title without a
  // controller or a block.
  std::string title() const override;

 private:
  TitleBlock titleBlock_;
};
