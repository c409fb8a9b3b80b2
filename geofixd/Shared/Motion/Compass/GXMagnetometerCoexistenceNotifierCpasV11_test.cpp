#include "geofixd/Shared/Motion/Compass/GXMagnetometerCoexistenceNotifierCpasV11.h"

#include <gtest/gtest.h>

namespace {

TEST(GXMagnetometerCoexistenceNotifierCpasV11, OffsetRecordIsStoredAndChosenUnchanged) {
  GXMagnetometerCoexistenceNotifierCpasV11 notifier;
  for (uint8_t b : notifier.chosenOffsetData()) EXPECT_EQ(b, 0);
  GXMagnetometerCoexistenceNotifierCpasV11::OffsetData record{};
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0xFF - i * 9);
  notifier.setOffsetData(record);
  EXPECT_EQ(notifier.offsetData(), record);
  EXPECT_EQ(notifier.chosenOffsetData(), record);

  // A second record replaces the first whole.
  GXMagnetometerCoexistenceNotifierCpasV11::OffsetData second{};
  second.back() = 1;
  notifier.setOffsetData(second);
  EXPECT_EQ(notifier.chosenOffsetData(), second);
}

}  // namespace
