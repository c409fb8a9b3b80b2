// BWCollectionReusableView: the base of the application's supplementary
// collection views: a content view filling the bounds, an optional
// background view behind everything, and a floating flag (a view that does
// not float is opaque). Main thread.
#pragma once

#include "platform/ui/CollectionReusableView.h"

class BWCollectionReusableView : public plat::ui::CollectionReusableView {
  PLAT_UI_CLASS(BWCollectionReusableView)
 public:
  explicit BWCollectionReusableView(plat::image::Rect frame = {});

  const plat::ui::ViewRef& contentView() const { return contentView_; }
  const plat::ui::ViewRef& backgroundView() const { return backgroundView_; }
  // The same view again changes nothing; a new one goes behind everything.
  void setBackgroundView(plat::ui::ViewRef view);
  bool floating() const { return floating_; }
  void setFloating(bool floating);

  void layoutSubviews() override;

 protected:
  virtual void configureSubviews();

 private:
  plat::ui::ViewRef contentView_, backgroundView_;
  bool floating_ = false;
};
