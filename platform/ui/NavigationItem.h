// plat::ui::NavigationItem: what a controller shows in its navigation
// controller's bar: a title (the controller's when empty), a title view, the
// left and right items, a back item and whether the back button is hidden.
// The bar itself draws nothing on the TV canvas; screens and the dump read
// these. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"

namespace plat::ui {

class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const ViewRef& titleView() const { return titleView_; }
  void setTitleView(ViewRef view) { titleView_ = std::move(view); }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

  const std::vector<BarButtonItemRef>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
  const std::vector<BarButtonItemRef>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
  // The first of each side, or nullptr; setting one replaces the side's items.
  BarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(BarButtonItemRef item, bool animated = false);
  BarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(BarButtonItemRef item, bool animated = false);
  const BarButtonItemRef& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(BarButtonItemRef item) { back_ = std::move(item); }
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool hides, bool animated = false);
  bool leftItemsSupplementBackButton() const { return supplement_; }
  void setLeftItemsSupplementBackButton(bool supplement) { supplement_ = supplement; }

  // {"title", "left": [titles], "right": [titles], "hidesBackButton"} for the dump.
  ValueRef describe() const;

 private:
  std::string title_, prompt_;
  ViewRef titleView_;
  std::vector<BarButtonItemRef> left_, right_;
  BarButtonItemRef back_;
  bool hidesBack_ = false, supplement_ = false;
};

}  // namespace plat::ui
