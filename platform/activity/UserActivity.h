// plat::activity::UserActivity: a hand-over activity: what the user is doing
// now (its type, texts and a dictionary of user information), kept so that
// it can be continued later or elsewhere.
//
// Linux has no hand-over between devices and no system search index: an
// activity here is an in-process record. The eligibility flags and the
// "needs save" mark are kept and can be read back, but nothing outside the
// process sees the activity. Thread-safe.
//
//   auto a = std::make_shared<plat::activity::UserActivity>("com.zarvo.podcasts.playback.podcast");
//   a->addUserInfoEntry("itemIdentifier", plat::Value::string(guid));
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/value/Value.h"

namespace plat::activity {

class UserActivity {
 public:
  // The content action of an activity that plays media.
  static constexpr const char* kPlayAction = "play";

  explicit UserActivity(std::string activityType);
  UserActivity(const UserActivity&) = delete;
  UserActivity& operator=(const UserActivity&) = delete;

  const std::string& activityType() const { return activityType_; }

  std::optional<std::string> title() const;
  void setTitle(std::optional<std::string> title);
  std::optional<std::string> subtitle() const;
  void setSubtitle(std::optional<std::string> subtitle);
  std::string contentAction() const;
  void setContentAction(std::string action);

  // A copy of the user information (a dictionary, empty at first).
  ValueRef userInfo() const;
  ValueRef userInfoEntry(const std::string& key) const;
  // Adds or replaces one entry and marks the activity as needing a save.
  void addUserInfoEntry(const std::string& key, ValueRef value);
  void setUserInfo(ValueRef dictionary);

  bool needsSave() const;
  void setNeedsSave(bool needsSave);
  bool isEligibleForHandoff() const;
  void setEligibleForHandoff(bool eligible);
  bool isEligibleForSearch() const;
  void setEligibleForSearch(bool eligible);
  bool isEligibleForPublicIndexing() const;
  void setEligibleForPublicIndexing(bool eligible);

 private:
  const std::string activityType_;
  mutable std::mutex mutex_;
  std::optional<std::string> title_;
  std::optional<std::string> subtitle_;
  std::string contentAction_;
  ValueRef userInfo_;
  bool needsSave_ = false;
  bool eligibleForHandoff_ = false;
  bool eligibleForSearch_ = false;
  bool eligibleForPublicIndexing_ = false;
};

}  // namespace plat::activity
