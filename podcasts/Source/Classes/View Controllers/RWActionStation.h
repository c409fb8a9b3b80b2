// RWAction(Station): the actions on a station (the controller's action object
// is a BWPlaylist of the main-queue context): play, refresh, settings and
// delete. The refresh regenerates the station on the library's private-queue
// context and saves only when that changed it; it returns at once. Main
// thread; with no station none does anything.
#pragma once

#include <memory>

#include "podcasts/Externals/DERIDore/RWAction.h"

class RWActionStation {
 public:
  using ActionRef = std::shared_ptr<RWAction>;
  RWActionStation() = delete;

  static ActionRef stationPlayAction();
  static ActionRef stationRefreshAction();
  static ActionRef stationSettingsAction();
  static ActionRef stationDeleteAction();
};
