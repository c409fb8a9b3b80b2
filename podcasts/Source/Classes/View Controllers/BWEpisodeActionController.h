// BWEpisodeActionController: the actions offered for an episode (its action
// object is a BWEpisode). The episode lockup opens it through its more
// action; the episode's own actions are listed here as they are built.
#pragma once

#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWActionController.h"

class BWEpisodeActionController : public BWActionController {
 public:
  using BWActionController::BWActionController;
  std::vector<ActionRef> allActions() override { return actions_; }
  // The listed actions, in order (the actions' own code sets them).
  void setAllActions(std::vector<ActionRef> actions) { actions_ = std::move(actions); }

 private:
  std::vector<ActionRef> actions_;
};
