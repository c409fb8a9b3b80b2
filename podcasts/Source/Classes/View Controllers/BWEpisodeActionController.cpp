/*
 * Decides when an episode's offered actions must be built again. The episode's dependent values
 * are gathered into a dictionary, which a reload compares with the one kept from the last
 * effective reload before handing over to the base class.
 */
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"

std::vector<RWActionController::ActionRef> BWEpisodeActionController::allActions() {
  using F = BWEpisodeActionFactory;
  return {F::viewAction(), F::playNextAction(), F::addToUpNextAction(), F::markUnplayedAction(), F::markPlayedAction()};
}

const std::vector<std::string>& BWEpisodeActionController::dependentKeys() {
  // Built once and never destroyed, so the reference stays valid until the process ends.
  static const auto& keys = *new std::vector<std::string>{
      "uuid",  "assetURL",    "downloadManagerPath", "persistentID", "playState", "playStateManuallySet",
      "saved", "fromVendora", "externalType",        "audio",        "video"};
  return keys;
}

plat::ValueRef BWEpisodeActionController::currentEpisodeDictionary() const {
  plat::ValueRef values = plat::Value::dictionary();
  BWEpisode episode = BWEpisodeActionFactory::episodeOf(*this);
  if (!episode) return values;
  for (const std::string& key : dependentKeys()) {
    plat::ValueRef v = episode.value(key);
    // Storing null keeps an entry for each key, so an episode gives 11 entries and size 0 can only
    // mean no episode.
    values->setEntry(key, v ? v : plat::Value::null());
  }
  return values;
}

void BWEpisodeActionController::reloadActions() {
  plat::ValueRef current = currentEpisodeDictionary();
  if (current->size() == 0 || (current->equals(*episodeDictionary_) && !offeredForgotten_)) return;
  episodeDictionary_ = std::move(current);
  offeredForgotten_ = false;
  BWActionController::reloadActions();
}

void BWEpisodeActionController::prepareForReuse() {
  BWActionController::prepareForReuse();
  offeredForgotten_ = true;
}
