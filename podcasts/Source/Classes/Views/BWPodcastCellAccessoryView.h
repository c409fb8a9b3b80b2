// BWPodcastCellAccessoryView: a podcast row's accessory holding an unplayed
// count, with no behaviour of its own.
#pragma once

#include <cstdint>

#include "platform/ui/View.h"

class BWPodcastCellAccessoryView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastCellAccessoryView)
 public:
  using View::View;
  int64_t unplayedCount() const { return unplayedCount_; }
  void setUnplayedCount(int64_t count) { unplayedCount_ = count; }

 private:
  int64_t unplayedCount_ = 0;
};
