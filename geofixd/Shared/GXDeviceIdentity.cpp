#include "geofixd/Shared/GXDeviceIdentity.h"

#include <cstring>

#include "platform/device/DeviceInfo.h"

bool getUniqueDeviceIdBytes(GXUniqueDeviceIdBytes& result) {
  plat::ValueRef answer = plat::device::copyAnswer("UniqueDeviceIDData");
  if (!answer || !answer->is(plat::Kind::Data)) return false;
  const plat::Value::Bytes& bytes = answer->bytes();
  if (bytes.size() > GXUniqueDeviceIdBytes::kCapacity) return false;
  result.length = static_cast<uint32_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(result.bytes, bytes.data(), bytes.size());
  return true;
}
