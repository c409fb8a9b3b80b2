// BWEpisodeActionController: the actions offered for an episode (its action
// object is a BWEpisode of the main-queue context): view document, play
// next, add to Up Next, mark unplayed and mark played, in that order. The
// episode lockup opens it through its more action.
//
// A reload recomputes the offered actions only when one of the episode's
// dependent attributes differs from what the last effective reload read; a
// new action object does not clear that, and with no episode nothing is
// recomputed. A reuse forgets the offered actions, so the next reload
// computes them even for the same episode. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/View Controllers/BWActionController.h"

class BWEpisodeActionController : public BWActionController {
 public:
  using BWActionController::BWActionController;

  // New actions on each call.
  std::vector<ActionRef> allActions() override;
  void reloadActions() override;
  void prepareForReuse() override;

  // The episode attributes whose values decide the offered actions.
  static const std::vector<std::string>& dependentKeys();
  // The dependent values of the action object (a missing value as null);
  // empty without an episode.
  plat::ValueRef currentEpisodeDictionary() const;

 private:
  plat::ValueRef episodeDictionary_ = plat::Value::dictionary();
  bool offeredForgotten_ = false;
};
