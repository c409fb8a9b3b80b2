// BWTVMyPodcastsNoPodcastsViewController: the podcasts tab's screen while the library has no podcasts.
// Its button selects the featured tab. Main thread.
#pragma once

#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

class BWTVMyPodcastsNoPodcastsViewController : public BWTVContentUnavailableViewController {
  PLAT_UI_CLASS(BWTVMyPodcastsNoPodcastsViewController)
 public:
  BWTVMyPodcastsNoPodcastsViewController();
  void buttonPressed(plat::ui::Control& sender) override;
};
