// BWTVMyStationsNoPodcastsViewController: the stations' screen while the library has no podcasts to make a station of.
// Its button selects the featured tab. Main thread.
#pragma once

#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

class BWTVMyStationsNoPodcastsViewController : public BWTVContentUnavailableViewController {
  PLAT_UI_CLASS(BWTVMyStationsNoPodcastsViewController)
 public:
  BWTVMyStationsNoPodcastsViewController();
  void buttonPressed(plat::ui::Control& sender) override;
};
