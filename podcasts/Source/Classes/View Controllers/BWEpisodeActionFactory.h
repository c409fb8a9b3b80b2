// BWEpisodeActionFactory: the actions on an episode (the controller's action
// object is a BWEpisode of the main-queue context). Conditions, titles and
// effects run on the main thread; with no episode none does anything.
//
// playAction plays the episode in a podcast queue of the feed section (type
// 6) starting at it.
#pragma once

#include <memory>

#include "podcasts/Externals/DERIDore/RWAction.h"
#include "podcasts/Source/Classes/View Controllers/BWGenericActionFactory.h"

class RWActionController;
class BWEpisode;
class BWPlayerController;

class BWEpisodeActionFactory : public BWGenericActionFactory {
 public:
  using ActionRef = std::shared_ptr<RWAction>;

  static ActionRef addToUpNextAction();
  static ActionRef removeFromUpNext();
  static ActionRef playNextAction();
  static ActionRef addToSavedAction();
  static ActionRef removeFromSavedAction();
  static ActionRef markUnplayedAction();
  static ActionRef markPlayedAction();
  static ActionRef viewAction();
  static ActionRef viewDescriptionAction();
  static ActionRef playAction();

  // The controller's episode; a null handle for anything else.
  static BWEpisode episodeOf(const RWActionController& controller);
  // The process's player controller, made on first use.
  static BWPlayerController& player();
};
