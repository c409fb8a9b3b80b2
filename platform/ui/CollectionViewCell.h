// plat::ui::CollectionViewCell: an item of a collection view: a content
// view over an optional background view, selected and highlighted states,
// focus when its collection view lets the item (canFocusItem), Select or a
// tap choosing the item. Main thread.
#pragma once

#include "platform/ui/CollectionReusableView.h"

namespace plat::ui {

class CollectionViewCell : public CollectionReusableView {
  PLAT_UI_CLASS(CollectionViewCell)
 public:
  explicit CollectionViewCell(image::Rect frame = {});

  const ViewRef& contentView() const { return contentView_; }
  const ViewRef& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef view);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);

  void prepareForReuse() override;
  bool canBecomeFocused() const override;
  bool pressEnded(const Press& press) override;
  void touchesEnded(const Touch& touch) override;
  ViewRef hitTest(image::Point point) override;
  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;

 private:
  ViewRef contentView_, backgroundView_;
  bool selected_ = false, highlighted_ = false;
};

}  // namespace plat::ui
