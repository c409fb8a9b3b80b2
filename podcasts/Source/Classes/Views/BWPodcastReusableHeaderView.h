// BWPodcastReusableHeaderView: a white collection header that shows any
// view centred horizontally, at its own size and y. Main thread.
#pragma once

#include "platform/ui/CollectionReusableView.h"

class BWPodcastReusableHeaderView : public plat::ui::CollectionReusableView {
  PLAT_UI_CLASS(BWPodcastReusableHeaderView)
 public:
  explicit BWPodcastReusableHeaderView(plat::image::Rect frame = {});

  const plat::ui::ViewRef& headerView() const { return headerView_; }
  void setHeaderView(plat::ui::ViewRef view);

  void layoutSubviews() override;
  void prepareForReuse() override;

 private:
  plat::ui::ViewRef headerView_;
};
