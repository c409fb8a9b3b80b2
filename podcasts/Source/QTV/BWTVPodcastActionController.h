// BWTVPodcastActionController: the actions the TV offers for a podcast: play,
// refresh, settings and delete, in that order.
#pragma once

#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWActionController.h"
#include "podcasts/Source/Classes/View Controllers/RWActionPodcast.h"

class BWTVPodcastActionController : public BWActionController {
 public:
  using BWActionController::BWActionController;
  std::vector<ActionRef> allActions() override {
    return {RWActionPodcast::podcastPlayAction(), RWActionPodcast::podcastRefreshAction(), RWActionPodcast::podcastSettingsAction(),
            RWActionPodcast::podcastDeleteAction()};
  }
};
