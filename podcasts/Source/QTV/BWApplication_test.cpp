/*
 * Checks the demo setting by writing real property lists to the mapped preferences path and asking
 * again after each write. One file is reused throughout, going from absent, through each kind of
 * value, to bytes that cannot be decoded.
 */
#include "podcasts/Source/QTV/BWApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// The pointer is never read; it exists so that its initialiser runs, hence the attribute against
// the unused warning.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

TEST(BWApplicationTest, StoreDemoModeIsOnlyATrueBoolean) {
  const std::string path = plat::paths::map("/var/mobile/Library/Preferences/com.zarvo.demo-settings.plist");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A file left by an earlier run would otherwise answer the first expectation, which needs it
  // missing.
  std::filesystem::remove(path);
  EXPECT_FALSE(BWApplication::isRunningInStoreDemoMode());  // no file
  struct Case {
    plat::ValueRef value;
    bool expected;
  };
  for (const Case& c : {Case{plat::Value::boolean(true), true}, Case{plat::Value::boolean(false), false},
                        Case{plat::Value::int64(1), false}, Case{plat::Value::string("YES"), false},
                        Case{nullptr, false}}) {
    plat::ValueRef settings = plat::Value::dictionary();
    // The null case writes an empty dictionary, covering a file that decodes but lacks the key.
    if (c.value) settings->setEntry("StoreDemoMode", c.value);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*settings, plat::plist::Format::Xml, bytes));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the check below reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    EXPECT_EQ(BWApplication::isRunningInStoreDemoMode(), c.expected);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a property list";
  EXPECT_FALSE(BWApplication::isRunningInStoreDemoMode());
}

}  // namespace
