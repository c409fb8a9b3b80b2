// plat::ui::Toolbar: a bar of BarButtonItems laid out in a row. A custom
// view item shows its view at its own size; a titled or image item gets a
// button of the toolbar's; a flexible space shares the width left over
// evenly, a fixed space takes its width. Items are spaced kItemSpacing
// apart inside kEdgeMargin at both ends and centred vertically.
//
// Backgrounds: an image per bar position and metrics (the default metrics
// standing in for any other without one), drawn stretched over the bar; an
// empty image (no pixels) makes the bar transparent. The shadow image lies
// along the bar's top edge (bottom for a bar at the top), one image pixel
// high. Without images the bar has its standard fill and hairline. Main thread.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace plat::ui {

enum class BarPosition { kAny = 0, kBottom = 1, kTop = 2, kTopAttached = 3 };
enum class BarMetrics { kDefault = 0, kCompact = 1, kDefaultPrompt = 101, kCompactPrompt = 102 };

class Toolbar : public View {
  PLAT_UI_CLASS(Toolbar)
 public:
  static constexpr double kEdgeMargin = 16;
  static constexpr double kItemSpacing = 8;
  static constexpr double kDefaultHeight = 44;

  explicit Toolbar(image::Rect frame = {});

  const std::vector<BarButtonItemRef>& items() const { return items_; }
  void setItems(std::vector<BarButtonItemRef> items);

  void setBackgroundImage(image::ImageRef image, BarPosition position, BarMetrics metrics);
  image::ImageRef backgroundImage(BarPosition position, BarMetrics metrics) const;
  void setShadowImage(image::ImageRef image, BarPosition position);
  image::ImageRef shadowImage(BarPosition position) const;
  BarPosition barPosition() const { return position_; }
  void setBarPosition(BarPosition position);
  // Compact when the bar is lower than the default height.
  BarMetrics currentMetrics() const;
  // Whether nothing of the bar's own shows (empty background image).
  bool isTransparent() const;

  // The item's frame in the toolbar (the zero rectangle for one not shown).
  image::Rect frameOfItem(const BarButtonItemRef& item) const;
  // The view shown for an item (its custom view or the toolbar's button).
  ViewRef viewForItem(const BarButtonItemRef& item) const;

  void layoutSubviews() override;
  image::Size sizeThatFits(image::Size size) const override;
  void describe(Value::Dict& out) const override;

 private:
  image::ImageRef currentBackground() const;
  image::ImageRef currentShadow() const;

  std::vector<BarButtonItemRef> items_;
  std::vector<ViewRef> views_;  // per item; null for spaces
  std::map<std::pair<BarPosition, BarMetrics>, image::ImageRef> backgrounds_;
  std::map<BarPosition, image::ImageRef> shadows_;
  BarPosition position_ = BarPosition::kBottom;
  void updateBackground();

  std::shared_ptr<ImageView> backgroundView_;
  std::shared_ptr<ImageView> shadowView_;
};

}  // namespace plat::ui
