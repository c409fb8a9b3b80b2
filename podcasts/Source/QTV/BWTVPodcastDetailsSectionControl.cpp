/*
 * Builds a two-segment control whose first title depends on one flag. The constructor inserts both
 * segments, and setDeletePlayedEpisodes later rewrites segment 0 in place.
 */
#include "podcasts/Source/QTV/BWTVPodcastDetailsSectionControl.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastDetailsSectionControl, "SegmentedControl");

BWTVPodcastDetailsSectionControl::BWTVPodcastDetailsSectionControl() { configureSegments(); }

void BWTVPodcastDetailsSectionControl::configureSegments() {
  insertSegmentWithTitle(_titleForFirstSegment(), 0, false);
  insertSegmentWithTitle(RWLocalization::string("Feed"), 1, false);
}

void BWTVPodcastDetailsSectionControl::setDeletePlayedEpisodes(bool deletePlayedEpisodes) {
  if (deletePlayedEpisodes == deletePlayedEpisodes_) return;
  deletePlayedEpisodes_ = deletePlayedEpisodes;
  // The flag is stored before this, because _titleForFirstSegment() reads it: going from false to
  // true turns "My Episodes" into "Unplayed".
  setTitle(_titleForFirstSegment(), 0);
}

std::string BWTVPodcastDetailsSectionControl::_titleForFirstSegment() const {
  return RWLocalization::string(deletePlayedEpisodes_ ? "Unplayed" : "My Episodes");
}
