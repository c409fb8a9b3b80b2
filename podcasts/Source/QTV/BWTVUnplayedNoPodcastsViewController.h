// BWTVUnplayedNoPodcastsViewController: the unplayed tab's screen while the library has no podcasts.
// Its button selects the featured tab. Main thread.
#pragma once

#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

class BWTVUnplayedNoPodcastsViewController : public BWTVContentUnavailableViewController {
  PLAT_UI_CLASS(BWTVUnplayedNoPodcastsViewController)
 public:
  BWTVUnplayedNoPodcastsViewController();
  void buttonPressed(plat::ui::Control& sender) override;
};
