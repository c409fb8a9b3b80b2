// plat::hid::Event: one event of the HID event system, as a client sees it.
//
// A plain value: the event's platform type, its time stamp (machine time: the
// monotonic clock's nanoseconds, plat::Clock::now()), up to eight numeric
// fields and, for vendor events, the vendor usage pair and data. A field is
// named as the HID system numbers it, type * 65536 + index; reading a field
// of another type, or an index beyond the eight, gives 0. Copying allocates
// only for vendor data.
//
//   plat::hid::Event e = plat::hid::Event::make(13, stamp);
//   e.fields[0] = 0.0; e.fields[1] = 0.0; e.fields[2] = -1.0;
//   float x = static_cast<float>(e.floatValue(0xD0000));
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace plat::hid {

struct Event {
  static constexpr unsigned kFieldCount = 8;

  int32_t type = 0;
  uint64_t timestamp = 0;
  std::array<double, kFieldCount> fields{};
  int32_t vendorUsagePage = 0;
  int32_t vendorUsage = 0;
  std::vector<uint8_t> vendorData;

  static Event make(int32_t type, uint64_t timestamp) {
    Event e;
    e.type = type;
    e.timestamp = timestamp;
    return e;
  }

  double floatValue(uint32_t field) const {
    const uint32_t index = field & 0xFFFFu;
    if (static_cast<int64_t>(field >> 16) != type || index >= kFieldCount) return 0;
    return fields[index];
  }
  int64_t integerValue(uint32_t field) const { return static_cast<int64_t>(floatValue(field)); }
};

}  // namespace plat::hid
