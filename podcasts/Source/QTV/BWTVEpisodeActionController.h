// BWTVEpisodeActionController: the actions the TV offers for an episode of a
// list: play next, add to Up Next, mark unplayed, mark played and view
// description, in that order. The TV screens' own work adds what else they
// list.
#pragma once

#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"

class BWTVEpisodeActionController : public BWEpisodeActionController {
 public:
  using BWEpisodeActionController::BWEpisodeActionController;
  std::vector<ActionRef> allActions() override {
    using F = BWEpisodeActionFactory;
    return {F::playNextAction(), F::addToUpNextAction(), F::markUnplayedAction(), F::markPlayedAction(),
            F::viewDescriptionAction()};
  }
};
