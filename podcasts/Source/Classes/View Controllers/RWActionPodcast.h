// RWAction(Podcast): the actions on a podcast (the controller's action object
// is a BWPodcast of the main-queue context): play, refresh, settings and
// delete. Settings and delete go to the controller's delegate, the TV
// podcasts-and-stations screen. Main thread; with no podcast none does
// anything.
#pragma once

#include <memory>

#include "podcasts/Externals/DERIDore/RWAction.h"

class RWActionPodcast {
 public:
  using ActionRef = std::shared_ptr<RWAction>;
  RWActionPodcast() = delete;

  static ActionRef podcastPlayAction();
  static ActionRef podcastRefreshAction();
  static ActionRef podcastSettingsAction();
  static ActionRef podcastDeleteAction();
};
