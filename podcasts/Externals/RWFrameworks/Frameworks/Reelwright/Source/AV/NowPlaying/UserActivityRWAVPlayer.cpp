/*
 * Converts between typed fields and an activity's keyed entries; a missing entry or one of the
 * wrong kind reads as a default instead of an error.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"

void UserActivityRWAVPlayer::setValue(Activity& activity, const plat::ValueRef& value, const std::string& key) {
  if (value) activity.addUserInfoEntry(key, value);
}

void UserActivityRWAVPlayer::setString(Activity& activity, const std::optional<std::string>& value,
                                       const std::string& key) {
  // An empty string is still a present value and is written; nullopt alone is skipped.
  if (value) activity.addUserInfoEntry(key, plat::Value::string(*value));
}

std::optional<std::string> UserActivityRWAVPlayer::string(const Activity& activity, const char* key) {
  auto v = activity.userInfoEntry(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

double UserActivityRWAVPlayer::currentTime(const Activity& activity) {
  double seconds = 0;
  // A missing entry, a non-number and a stored 0 all read as 0, so callers cannot tell them apart.
  if (auto v = activity.userInfoEntry(kCurrentTimeKey); !v || !v->numberAs(seconds)) return 0;
  return seconds;
}

void UserActivityRWAVPlayer::setCurrentTime(Activity& activity, double seconds) {
  activity.addUserInfoEntry(kCurrentTimeKey, plat::Value::float64(seconds));
}
