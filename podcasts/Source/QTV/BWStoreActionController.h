// BWStoreActionController: the action the TV offers for a store item (a player
// item): subscribe.
#pragma once

#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWStoreActionFactory.h"

class BWStoreActionController : public BWActionController {
 public:
  using BWActionController::BWActionController;
  std::vector<ActionRef> allActions() override {
    return {BWStoreActionFactory::subscribeAction()};
  }
};
