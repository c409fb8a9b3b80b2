// Reads arbitrary bytes as an activity; whatever is read writes and reads
// back to the same activity type.
#include <cstdint>
#include <cstdlib>

#include "platform/activity/UserActivityArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto activity = plat::activity::UserActivityArchive::read(data, size);
  if (!activity.ok()) return 0;
  auto bytes = plat::activity::UserActivityArchive::write(**activity);
  if (!bytes.ok()) return 0;  // a value with no property-list form
  auto back = plat::activity::UserActivityArchive::read(bytes->data(), bytes->size());
  if (!back.ok() || (*back)->activityType() != (*activity)->activityType()) std::abort();
  return 0;
}
