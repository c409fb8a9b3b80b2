// Fences made of the strings a client registers: the description and label
// stay bounded whatever the strings, and identity, order and combined-fence
// membership agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

using namespace GXFenceManager_Type;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 8 bytes latitude, 8 longitude, 1 flags, 1 status, then the bundle, the
  // name and the on-behalf bundle separated by NUL bytes.
  if (size < 18) return 0;
  double latitude = 0;
  double longitude = 0;
  std::memcpy(&latitude, data, 8);
  std::memcpy(&longitude, data + 8, 8);
  const uint8_t flags = data[16];
  const auto status = static_cast<int8_t>(data[17]);
  std::string parts[3];
  int part = 0;
  for (size_t i = 18; i < size; ++i) {
    if (data[i] == 0 && part < 2) {
      ++part;
    } else {
      parts[part].push_back(static_cast<char>(data[i]));
    }
  }

  Fence fence(parts[0], parts[1], latitude, longitude, 200, 10);
  fence.onBehalfBundleId = parts[2];
  fence.monitorFlags = flags;
  fence.lastStatus = status;
  const std::string description = fence.description();
  // Three bounded strings, two coordinates of at most 330 characters, the rest.
  if (description.compare(0, 8, "Fence, [") != 0 || description.size() > 3 * 300 + 2 * 330 + 400) __builtin_trap();
  if (fence.label().size() > 2 * 300 + 1) __builtin_trap();

  const Fence key(parts[0], parts[1], parts[2]);
  if (!(fence == key) || fence < key || key < fence) __builtin_trap();
  const Fence other(parts[1], parts[0], parts[2]);
  if ((fence == other) != (!(fence < other) && !(other < fence))) __builtin_trap();

  CombinedFence group;
  group.addFence(fence);
  group.addFence(other);
  if (group.fences.size() != (fence == other ? 1u : 2u)) __builtin_trap();
  if (!group.removeFence(parts[0], parts[1], parts[2]) || group.fences.count(fence) != 0) __builtin_trap();
  (void)group.description();
  return 0;
}
