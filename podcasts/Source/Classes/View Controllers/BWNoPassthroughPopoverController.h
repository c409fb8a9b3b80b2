// BWNoPassthroughPopoverController: a popover controller that never lets
// touches outside the popover reach other views: the views it is given to
// pass touches through are dropped, and it has none. The TV shows no
// popovers; it holds its content screen. Main thread.
#pragma once

#include <utility>
#include <vector>

#include "platform/ui/ViewController.h"

class BWNoPassthroughPopoverController {
 public:
  explicit BWNoPassthroughPopoverController(plat::ui::ViewControllerRef content) : content_(std::move(content)) {}

  const plat::ui::ViewControllerRef& contentViewController() const { return content_; }
  void setPassthroughViews(const std::vector<plat::ui::ViewRef>&) {}
  std::vector<plat::ui::ViewRef> passthroughViews() const { return {}; }

 private:
  plat::ui::ViewControllerRef content_;
};
