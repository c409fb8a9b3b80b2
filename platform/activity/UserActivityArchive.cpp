/*
 * Turns an activity into a binary property list and back. write() takes the fields through the
 * activity's own getters, one lock at a time, so a change from another thread can land between two
 * fields. read() checks the whole dictionary before it builds anything, so its caller gets a
 * complete activity or a status. The needs-save mark and the eligibility flags are not stored.
 */
#include "platform/activity/UserActivityArchive.h"

#include "platform/plist/Plist.h"

namespace plat::activity {

namespace {

// An optional text entry: absent, or a string (anything else is refused).
bool readText(const Value& root, const char* key, std::optional<std::string>& out) {
  ValueRef v = root.entry(key);
  // An absent entry leaves `out` as it was, so the caller's nullopt goes on meaning "absent".
  if (!v) return true;
  if (!v->is(Kind::String)) return false;
  out = v->str();
  return true;
}

}  // namespace

StatusOr<std::vector<uint8_t>> UserActivityArchive::write(const UserActivity& activity) {
  ValueRef root = Value::dictionary();
  root->setEntry("activityType", Value::string(activity.activityType()));
  // Unset texts are left out instead of written empty, so read() can tell no title from an empty
  // one.
  if (auto t = activity.title()) root->setEntry("title", Value::string(*t));
  if (auto s = activity.subtitle()) root->setEntry("subtitle", Value::string(*s));
  root->setEntry("contentAction", Value::string(activity.contentAction()));
  root->setEntry("userInfo", activity.userInfo());
  std::vector<uint8_t> bytes;
  plist::Error error;
  if (!plist::encode(*root, plist::Format::Binary, bytes, &error))
    return invalidArgumentError("the activity cannot be written: " + error.description);
  return bytes;
}

StatusOr<std::shared_ptr<UserActivity>> UserActivityArchive::read(const void* bytes, size_t length) {
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) return dataLossError("not a property list: " + error.description);
  if (!root->is(Kind::Dictionary)) return dataLossError("an activity archive is a dictionary");
  ValueRef type = root->entry("activityType");
  if (!type || !type->is(Kind::String) || type->str().empty()) return dataLossError("the activity has no type");
  std::optional<std::string> title, subtitle, action;
  if (!readText(*root, "title", title) || !readText(*root, "subtitle", subtitle) ||
      !readText(*root, "contentAction", action))
    return dataLossError("an activity text is not a string");
  ValueRef info = root->entry("userInfo");
  if (info && !info->is(Kind::Dictionary)) return dataLossError("the activity's user information is not a dictionary");
  auto activity = std::make_shared<UserActivity>(type->str());
  activity->setTitle(title);
  activity->setSubtitle(subtitle);
  // Without the entry, the new activity keeps its empty content action.
  if (action) activity->setContentAction(*action);
  if (info) activity->setUserInfo(info);
  // Must come after setUserInfo(), which raises the mark; an activity just read has nothing new to
  // save.
  activity->setNeedsSave(false);
  return activity;
}

}  // namespace plat::activity
