/*
 * Compares the coprocessor's configure command byte for byte with the one expected for two request
 * records.
 */
#include "geofixd/Daemon/Core/GXDaemonMotionRoutines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// In the second record 0x02 becomes 0 and 0x03 becomes 1, while 0xAA and 0xBB, at offsets 5 and
// 13, must not appear in the command at all.
TEST(DaemonMotionRoutinesTest, ConfigureCommandFromTheRequestRecord) {
  struct Case {
    std::vector<uint8_t> record;
    std::vector<uint8_t> command;
  } cases[] = {
      {std::vector<uint8_t>(20, 0xFF),
       {6, 1, 1, 1, 1, 1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      // Only bit 0 of each switch; the 16-bit and 32-bit values move.
      {{0x02, 0x03, 0, 0, 0x01, 0xAA, 0x00, 7, 0x11, 0x22, 0x33, 0x44, 9, 0xBB, 0x55, 0x66, 1, 2, 3, 4},
       {6, 0, 1, 0, 0, 1, 0, 0, 0, 7, 9, 0x55, 0x66, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t command[21];
    GXDaemonBuildConfigureCommand(c.record.data(), command);
    EXPECT_EQ(std::vector<uint8_t>(command, command + 21), c.command);
  }
}

}  // namespace
