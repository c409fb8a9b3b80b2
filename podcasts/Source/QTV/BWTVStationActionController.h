// BWTVStationActionController: the actions the TV offers for a station: play,
// refresh, settings and delete, in that order.
#pragma once

#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWActionController.h"
#include "podcasts/Source/Classes/View Controllers/RWActionStation.h"

class BWTVStationActionController : public BWActionController {
 public:
  using BWActionController::BWActionController;
  std::vector<ActionRef> allActions() override {
    return {RWActionStation::stationPlayAction(), RWActionStation::stationRefreshAction(), RWActionStation::stationSettingsAction(),
            RWActionStation::stationDeleteAction()};
  }
};
