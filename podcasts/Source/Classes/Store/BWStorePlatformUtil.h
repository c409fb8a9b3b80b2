// BWStorePlatformUtil: the two numbering schemes of store item ids (the
// plain item id and the extended one, 10^12 above it).
#pragma once

#include <cstdint>

class BWStorePlatformUtil {
 public:
  static constexpr int64_t kSchemeOffset = 1000000000000;
  static int64_t wyrmIdToZenoId(int64_t id) { return id > kSchemeOffset ? id - kSchemeOffset : id; }
  static int64_t zenoIdToWyrmId(int64_t id) { return id < kSchemeOffset ? id + kSchemeOffset : id; }
};
