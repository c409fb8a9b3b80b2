// BWUpNextController: the one Up Next list of episode uuids. What the library
// needs of it so far: update batches, appending and removing uuids. Each
// change is announced ("upNextDidChange": the local notification
// "BWUpNextDidChangeNotification") unless a batch is open, whose end
// announces once; each append or removal reports its metrics change type.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWUpNextController : public BWSingletonOf<BWUpNextController> {
 public:
  static constexpr const char* kDidChangeNotification = "BWUpNextDidChangeNotification";

  void beginUpdates();
  void endUpdates();
  void addEpisodeUuidToUpNext(const std::string& uuid);
  void removeEpisodesForUuid(const std::string& uuid);

  std::vector<std::string> episodeUuids();
  // How many times the change was announced (for the tests of callers).
  uint64_t announcements();
  void removeAllForTesting();

 private:
  friend class BWSingleton;
  BWUpNextController() = default;
  void upNextDidChange();
  std::recursive_mutex mutex_;
  std::vector<std::string> uuids_;
  int updateCount_ = 0;
  uint64_t announcements_ = 0;
};
