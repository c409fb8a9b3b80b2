// BWTVUnplayedNoEpisodesViewController: the unplayed tab's screen while every episode is played.
// No button. Main thread.
#pragma once

#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

class BWTVUnplayedNoEpisodesViewController : public BWTVContentUnavailableViewController {
  PLAT_UI_CLASS(BWTVUnplayedNoEpisodesViewController)
 public:
  BWTVUnplayedNoEpisodesViewController();
};
