#include "geofixd/Daemon/Core/GXDaemonLocationRoutines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(DaemonLocationRoutinesTest, RouteHintsAreWholeEightByteRecords) {
  std::vector<uint8_t> block(20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  const auto hints = GXDaemonDecodeRouteHints(block.data(), block.size());
  ASSERT_EQ(hints.size(), 2u);
  uint64_t second = 0;
  std::memcpy(&second, block.data() + 8, 8);
  EXPECT_EQ(hints[1], second);
  EXPECT_TRUE(GXDaemonDecodeRouteHints(block.data(), 7).empty());
  EXPECT_TRUE(GXDaemonDecodeRouteHints(nullptr, 16).empty());
}

}  // namespace
