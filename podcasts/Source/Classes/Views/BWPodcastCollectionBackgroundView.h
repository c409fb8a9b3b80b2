// BWPodcastCollectionBackgroundView: the white background of the podcasts
// collection. Main thread.
#pragma once

#include "platform/ui/View.h"

class BWPodcastCollectionBackgroundView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastCollectionBackgroundView)
 public:
  explicit BWPodcastCollectionBackgroundView(plat::image::Rect frame = {});
};
