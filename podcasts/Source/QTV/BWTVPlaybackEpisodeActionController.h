// BWTVPlaybackEpisodeActionController: the actions the TV offers for an
// episode of the play queue: remove from Up Next, mark unplayed, mark played
// and view description, in that order.
#pragma once

#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"

class BWTVPlaybackEpisodeActionController : public BWEpisodeActionController {
 public:
  using BWEpisodeActionController::BWEpisodeActionController;
  std::vector<ActionRef> allActions() override {
    using F = BWEpisodeActionFactory;
    return {F::removeFromUpNext(), F::markUnplayedAction(), F::markPlayedAction(), F::viewDescriptionAction()};
  }
};
