// BWToolbar: a transparent toolbar with a hairline along its bottom edge,
// the list screens' toolbar header.
#pragma once

#include <optional>

#include "platform/ui/Toolbar.h"

class BWToolbar : public plat::ui::Toolbar {
  PLAT_UI_CLASS(BWToolbar)
 public:
  explicit BWToolbar(plat::image::Rect frame = {});
  // An empty background for every position and metrics and an empty shadow.
  static void makeTransparent(plat::ui::Toolbar& bar);

  // Nothing: the cell separator colour.
  const std::optional<plat::image::Color>& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<plat::image::Color> color);
  bool isSeparatorHidden() const { return separatorView_->isHidden(); }
  void setSeparatorHidden(bool hidden);
  const plat::ui::ViewRef& separatorView() const { return separatorView_; }

  void layoutSubviews() override;

 private:
  plat::image::Color currentSeparatorColor() const;

  plat::ui::ViewRef separatorView_;
  std::optional<plat::image::Color> separatorColor_;
};
