// BWTVPodcastHeaderViewDelegate: told when the user picks a tab of the
// podcast header (0 the first segment, 1 "Feed"), also when the picked tab
// was shown already: the owner compares. Main thread.
#pragma once

#include <cstdint>

class BWTVPodcastHeaderViewDelegate {
 public:
  virtual ~BWTVPodcastHeaderViewDelegate() = default;
  virtual void podcastHeaderDidSwitchToTab(uint64_t tab) = 0;
};
