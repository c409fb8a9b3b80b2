// BWPodcastTitleViewWrapper: hosts one view (a navigation bar's title),
// giving it its own bounds and answering its fitting size. Main thread only.
#pragma once

#include "platform/ui/View.h"

class BWPodcastTitleViewWrapper : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastTitleViewWrapper)
 public:
  explicit BWPodcastTitleViewWrapper(plat::image::Rect frame = {});
  const plat::ui::ViewRef& wrappedView() const { return wrapped_; }
  void setWrappedView(plat::ui::ViewRef view);
  void layoutSubviews() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;

 private:
  plat::ui::ViewRef wrapped_;
};
