// BWVisitedEpisodeManager: the new episodes a person saw in a list during
// this visit of a screen. When the screen goes or the application stops
// being active (flushVisitedEpisodes), their new state is cleared in the
// library in one background write (new-state source 10) with one save.
// The sets are touched on the main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWEpisode;

class BWVisitedEpisodeManager : public BWSingletonOf<BWVisitedEpisodeManager> {
 public:
  static constexpr int64_t kNewStateSourceVisited = 10;

  // A new episode's row was shown (the unplayed badge is told).
  void startVisitingEpisode(const BWEpisode& episode);
  void endVisitingEpisode(const BWEpisode& episode);
  bool hasEndedVisitingEpisode(const BWEpisode& episode) const;
  size_t countOfStartedEpisodes() const { return started_.size(); }
  size_t countOfEndedEpisodes() const { return ended_.size(); }
  // Nothing without started episodes (the ended ones are then kept); else
  // hands the write to the library's private context and empties both sets
  // at once, without waiting for it.
  void flushVisitedEpisodes();

 private:
  friend class BWSingleton;
  BWVisitedEpisodeManager();
  ~BWVisitedEpisodeManager() override;

  std::set<std::string> started_, ended_;
  plat::LocalNotificationCenter::Token resignToken_ = 0;
};
