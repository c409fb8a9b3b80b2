// BWTVStationSelectPodcastsListViewController: the TV's chooser of a
// station's podcasts, over every podcast in the library's order. (What the
// station settings ask of it so far: the choose-podcasts sheet, whose save
// delegate is told as it goes away.)
#pragma once

#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"

class BWTVStationSelectPodcastsListViewController : public BWPlaylistSelectPodcastListViewController {
  PLAT_UI_CLASS(BWTVStationSelectPodcastsListViewController)
 public:
  BWTVStationSelectPodcastsListViewController();
};
