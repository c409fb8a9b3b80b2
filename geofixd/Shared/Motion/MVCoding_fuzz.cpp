// Motion value objects as client processes send them back: every decoder
// meets the same bytes; an object that decodes archives again into bytes
// that decode to the same archive, and describes itself, never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Shared/Motion/MVActivity.h"
#include "geofixd/Shared/Motion/MVKestrelData.h"
#include "geofixd/Shared/Motion/MVMotionActivity.h"
#include "geofixd/Shared/Motion/MVOdometerData.h"
#include "geofixd/Shared/Motion/MVOnBodyStatus.h"
#include "geofixd/Shared/Motion/MVPedometerData.h"
#include "geofixd/Shared/Motion/MVSedentaryTimerData.h"
#include "geofixd/Shared/Motion/MVSorrelData.h"

namespace {

template <typename T>
void check(const uint8_t* data, size_t size) {
  auto object = T::unarchive(data, size);
  if (!object.ok()) return;
  const std::vector<uint8_t> bytes = (*object)->archive();
  auto again = T::unarchive(bytes.data(), bytes.size());
  if (!again.ok() || (*again)->archive() != bytes) __builtin_trap();
  if ((*object)->description().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check<MVLogItem>(data, size);
  check<MVMotionActivity>(data, size);
  check<MVActivity>(data, size);
  check<MVOnBodyStatus>(data, size);
  check<MVSorrelData>(data, size);
  check<MVKestrelData>(data, size);
  check<MVOdometerData>(data, size);
  check<MVPedometerData>(data, size);
  check<MVSedentaryTimerData>(data, size);
  return 0;
}
