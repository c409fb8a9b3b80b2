// BWTVPodcastDetailsSectionControl: the podcast page's two tabs as a
// segmented control: segment 0 is "Unplayed" while played episodes are
// deleted, else "My Episodes"; segment 1 is "Feed" (both looked up in the
// string table). It starts as not deleting until told otherwise; an unchanged
// value touches nothing. Main thread.
#pragma once

#include <string>

#include "platform/ui/SegmentedControl.h"

class BWTVPodcastDetailsSectionControl : public plat::ui::SegmentedControl {
  PLAT_UI_CLASS(BWTVPodcastDetailsSectionControl)
 public:
  BWTVPodcastDetailsSectionControl();

  bool deletePlayedEpisodes() const { return deletePlayedEpisodes_; }
  void setDeletePlayedEpisodes(bool deletePlayedEpisodes);

  std::string _titleForFirstSegment() const;

 private:
  void configureSegments();

  bool deletePlayedEpisodes_ = false;
};
