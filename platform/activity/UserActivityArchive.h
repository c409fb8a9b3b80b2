// plat::activity::UserActivityArchive: an activity as bytes, so that it
// survives the process: a binary property list, a dictionary of
// "activityType", the optional "title" and "subtitle", "contentAction" and
// "userInfo" (the user information as it stands; only values with a
// property-list form can be written).
//
// read() is for bytes from a file: anything but such a dictionary with a
// non-empty type is refused with a status, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/activity/UserActivity.h"
#include "platform/status/StatusOr.h"

namespace plat::activity {

class UserActivityArchive {
 public:
  static StatusOr<std::vector<uint8_t>> write(const UserActivity& activity);
  static StatusOr<std::shared_ptr<UserActivity>> read(const void* bytes, size_t length);
};

}  // namespace plat::activity
