// BWPodcastCollectionView: the podcasts screen's collection, always
// bouncing, on a white background view, with a pull-to-refresh control kept
// behind the content. The first stretch of a pull past the top, as long as
// the control, meets no resistance; beyond it the resistance is measured
// from the control's edge (from the top while the control applies its
// insets). Main thread.
#pragma once

#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/RefreshControl.h"
#include "podcasts/Source/Classes/Views/BWPodcastCollectionBackgroundView.h"

class BWPodcastCollectionView : public plat::ui::CollectionView {
  PLAT_UI_CLASS(BWPodcastCollectionView)
 public:
  BWPodcastCollectionView(plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout);

  // Made on first use; lies behind everything.
  const std::shared_ptr<BWPodcastCollectionBackgroundView>& refreshBackgroundView();
  // The same control again changes nothing; the old one ends refreshing and goes.
  void setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) override;
  // The control stays stored while away.
  void disablePullToRefresh();
  void enablePullToRefresh();

  double rubberBandOffset(double offset, double minimum, double maximum, double range) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<BWPodcastCollectionBackgroundView> background_;
};
