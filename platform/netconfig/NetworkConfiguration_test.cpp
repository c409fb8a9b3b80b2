/*
 * Writes property lists under a private root and opens them through Preferences. One test follows
 * a good store down to its services; the other goes through stores that are absent, of the wrong
 * shape, writable by others or too large, and checks the status code where the reason matters.
 */
#include "platform/netconfig/NetworkConfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// Writes the store where path() points, so a ScopedPlatformRoot must exist first. A failed ASSERT
// here leaves this helper but not the calling test.
void writeStore(const plat::Value& root, unsigned mode = 0644) {
  const std::string path = plat::netconfig::path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(root, plat::plist::Format::Xml, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), mode).ok());
}

TEST(NetworkConfiguration, ServicesOfTheCurrentSetInOrder) {
  plat::testing::ScopedPlatformRoot root;
  auto one = plat::Value::dictionary({{"ServiceID", plat::Value::string("a")}});
  // Not a dictionary on purpose: services() must hand it on unfiltered and in its place.
  auto two = plat::Value::string("not a service");
  writeStore(*plat::Value::dictionary(
      {{"CurrentSet", plat::Value::dictionary({{"Services", plat::Value::array({one, two})}})}}));
  auto prefs = plat::netconfig::Preferences::open("test");
  ASSERT_TRUE(prefs.ok()) << prefs.status().message();
  auto set = prefs->currentSet();
  ASSERT_TRUE(set);
  auto services = prefs->services(set);
  ASSERT_TRUE(services.has_value());
  ASSERT_EQ(services->size(), 2u);
  EXPECT_EQ((*services)[0]->entry("ServiceID")->str(), "a");
  EXPECT_TRUE((*services)[1]->is(plat::Kind::String));
  EXPECT_FALSE(prefs->services(nullptr).has_value());
}

TEST(NetworkConfiguration, RefusedStores) {
  plat::testing::ScopedPlatformRoot root;
  // Absent: not found.
  EXPECT_EQ(plat::netconfig::Preferences::open("test").status().code(), plat::StatusCode::kNotFound);

  // Not a dictionary; a set without services.
  writeStore(*plat::Value::array({}));
  EXPECT_FALSE(plat::netconfig::Preferences::open("test").ok());
  // The root is valid, so opening succeeds; the wrong kind shows up later, as a null set.
  writeStore(*plat::Value::dictionary({{"CurrentSet", plat::Value::int32(1)}}));
  auto prefs = plat::netconfig::Preferences::open("test");
  ASSERT_TRUE(prefs.ok());
  EXPECT_FALSE(prefs->currentSet());

  // Writable by others, file or folder.
  writeStore(*plat::Value::dictionary({}), 0666);
  EXPECT_EQ(plat::netconfig::Preferences::open("test").status().code(), plat::StatusCode::kPermissionDenied);
  // The file gets its strict mode back first, so that the folder's mode is the sole ground for the
  // next refusal.
  writeStore(*plat::Value::dictionary({}), 0644);
  const std::string folder = std::filesystem::path(plat::netconfig::path()).parent_path();
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(plat::netconfig::Preferences::open("test").status().code(), plat::StatusCode::kPermissionDenied);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // With the folder's mode restored the same store opens, so the refusal came from the mode alone.
  EXPECT_TRUE(plat::netconfig::Preferences::open("test").ok());

  // Larger than the bound.
  std::vector<uint8_t> big(plat::netconfig::kMaxBytes + 1, ' ');
  // One byte over the limit, 1048577 in all. The blanks are no property list either, so
  // kOutOfRange instead of kDataLoss shows that the size is judged before decoding.
  ASSERT_TRUE(plat::files::writeAtomically(plat::netconfig::path(), big.data(), big.size(), 0644).ok());
  EXPECT_EQ(plat::netconfig::Preferences::open("test").status().code(), plat::StatusCode::kOutOfRange);
}

}  // namespace
