#include "geofixd/Shared/GXDeviceIdentity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

class GXDeviceIdentityTest : public ::testing::Test {
 protected:
  // Writes the device information file with one answer (none when null).
  void writeAnswer(plat::ValueRef answer) {
    plat::ValueRef info = plat::Value::dictionary();
    info->setEntry("IsSimulator", plat::Value::boolean(true));
    if (answer) info->setEntry("UniqueDeviceIDData", answer);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Binary, bytes));
    std::string path = plat::paths::map(plat::device::kInfoPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
  }
  static std::vector<uint8_t> sequence(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0xa0 + i);
    return b;
  }
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root = platformRoot_.root();
};

TEST_F(GXDeviceIdentityTest, UpToTwentyBytesAreReturned) {
  for (size_t n : {size_t{20}, size_t{1}, size_t{0}}) {
    writeAnswer(plat::Value::data(sequence(n)));
    GXUniqueDeviceIdBytes id;
    std::memset(id.bytes, 0xee, sizeof id.bytes);
    ASSERT_TRUE(getUniqueDeviceIdBytes(id)) << n;
    EXPECT_EQ(id.length, n);
    EXPECT_EQ(std::vector<uint8_t>(id.bytes, id.bytes + n), sequence(n));
  }
}

TEST_F(GXDeviceIdentityTest, OtherAnswersLeaveTheRecordUntouched) {
  struct Case {
    const char* what;
    plat::ValueRef answer;
  };
  Case cases[] = {
      {"21 bytes", plat::Value::data(sequence(21))},
      {"a string", plat::Value::string("00112233445566778899")},
      {"no answer", nullptr},
  };
  for (const Case& c : cases) {
    writeAnswer(c.answer);
    GXUniqueDeviceIdBytes id;
    id.length = 7;
    std::memset(id.bytes, 0x5a, sizeof id.bytes);
    EXPECT_FALSE(getUniqueDeviceIdBytes(id)) << c.what;
    EXPECT_EQ(id.length, 7u) << c.what;
    for (uint8_t b : id.bytes) EXPECT_EQ(b, 0x5a) << c.what;
  }
}

}  // namespace
