#include "podcasts/Source/Classes/Support/BWUpNextController.h"

#include <algorithm>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"

namespace {
void reportChange(const char* type, const std::string& uuid) {
  auto data = plat::Value::dictionary();
  data->setEntry("change_type", plat::Value::string(type));
  data->setEntry("uuid", plat::Value::string(uuid));
  RWMetrics::recordUserAction("up_next_change", data);
}
}  // namespace

void BWUpNextController::beginUpdates() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  ++updateCount_;
}

void BWUpNextController::endUpdates() {
  bool announce = false;
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (updateCount_ > 0) --updateCount_;
    announce = updateCount_ == 0;
  }
  if (announce) upNextDidChange();
}

void BWUpNextController::upNextDidChange() {
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (updateCount_ > 0) return;
    ++announcements_;
  }
  plat::LocalNotificationCenter::shared().post(kDidChangeNotification);
}

void BWUpNextController::addEpisodeUuidToUpNext(const std::string& uuid) {
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    uuids_.push_back(uuid);
  }
  upNextDidChange();
  reportChange("add_to_up_next", uuid);
}

void BWUpNextController::removeEpisodesForUuid(const std::string& uuid) {
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    uuids_.erase(std::remove(uuids_.begin(), uuids_.end(), uuid), uuids_.end());
  }
  upNextDidChange();
  reportChange("remove_uuid", uuid);
}

std::vector<std::string> BWUpNextController::episodeUuids() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return uuids_;
}

uint64_t BWUpNextController::announcements() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return announcements_;
}

void BWUpNextController::removeAllForTesting() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  uuids_.clear();
  updateCount_ = 0;
  announcements_ = 0;
}
