// UserActivity(RWAVPlayer): the engine's keys in a hand-over activity's user
// information: the item and its container (titles and identifiers) and the
// playback position. Every write goes through setValue: a present value adds
// or replaces its one entry and marks the activity as needing a save; an
// absent value changes nothing (no entry is ever removed).
#pragma once

#include <optional>
#include <string>

#include "platform/activity/UserActivity.h"

class UserActivityRWAVPlayer {
 public:
  using Activity = plat::activity::UserActivity;
  static constexpr const char* kItemTitleKey = "itemTitle";
  static constexpr const char* kItemIdentifierKey = "itemIdentifier";
  static constexpr const char* kContainerTitleKey = "containerTitle";
  static constexpr const char* kContainerIdentifierKey = "containerIdentifier";
  static constexpr const char* kCurrentTimeKey = "currentTime";

  static void setValue(Activity& activity, const plat::ValueRef& value, const std::string& key);
  static void setString(Activity& activity, const std::optional<std::string>& value, const std::string& key);

  static std::optional<std::string> itemTitle(const Activity& a) { return string(a, kItemTitleKey); }
  static void setItemTitle(Activity& a, const std::optional<std::string>& v) { setString(a, v, kItemTitleKey); }
  static std::optional<std::string> itemIdentifier(const Activity& a) { return string(a, kItemIdentifierKey); }
  static void setItemIdentifier(Activity& a, const std::optional<std::string>& v) { setString(a, v, kItemIdentifierKey); }
  static std::optional<std::string> containerTitle(const Activity& a) { return string(a, kContainerTitleKey); }
  static void setContainerTitle(Activity& a, const std::optional<std::string>& v) { setString(a, v, kContainerTitleKey); }
  static std::optional<std::string> containerIdentifier(const Activity& a) { return string(a, kContainerIdentifierKey); }
  static void setContainerIdentifier(Activity& a, const std::optional<std::string>& v) {
    setString(a, v, kContainerIdentifierKey);
  }
  // 0 when absent.
  static double currentTime(const Activity& a);
  static void setCurrentTime(Activity& a, double seconds);

 private:
  static std::optional<std::string> string(const Activity& activity, const char* key);
};
