#include "platform/device/Hardware.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

using plat::Value;
using plat::ValueRef;

namespace {

void writeInfo(const ValueRef& number) {
  ValueRef root = Value::dictionary();
  for (std::string_view question :
       {plat::device::kIdiomQuestion, plat::device::kDeviceOrientationQuestion,
        plat::device::kStatusBarOrientationQuestion, plat::device::kCpuCountQuestion,
        plat::device::kCpuSubtypeQuestion, plat::device::kGraphicsQualityQuestion})
    root->setEntry(question, number);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
  const std::string path = plat::paths::map(plat::device::kInfoPath);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
}

TEST(HardwareTest, IntegerAnswersOfTheFileAreTruncatedAndHeldToIntRange) {
  plat::testing::ScopedPlatformRoot root;
  struct Case {
    ValueRef number;
    int expected;
  } cases[] = {
      {Value::float64(2.7), 2},
      {Value::int32(4), 4},
      {Value::float64(1e20), INT_MAX},
      {Value::float64(-1e20), INT_MIN},
      {Value::float64(std::nan("")), 0},
      {Value::int64(int64_t{1} << 40), INT_MAX},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    writeInfo(c.number);
    EXPECT_EQ(plat::device::interfaceIdiom(), c.expected);
    EXPECT_EQ(plat::device::deviceOrientation(), c.expected);
    EXPECT_EQ(plat::device::statusBarOrientation(), c.expected);
    EXPECT_EQ(plat::device::cpuCount(), c.expected);
    EXPECT_EQ(plat::device::cpuSubtype(), c.expected);
    EXPECT_EQ(plat::device::graphicsQuality(), c.expected);
  }
}

TEST(HardwareTest, TheSimulatedDeviceDrawsAtFullGraphicsQuality) {
  plat::testing::ScopedPlatformRoot root;
  EXPECT_EQ(plat::device::graphicsQuality(), 100);
  writeInfo(Value::int32(plat::device::kLowGraphicsQuality));
  EXPECT_EQ(plat::device::graphicsQuality(), 10);
}

}  // namespace
