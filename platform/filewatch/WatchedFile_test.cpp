// One watched file: writes and replacements of it call back on the main loop;
// its neighbours do not.
#include "platform/filewatch/WatchedFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }

TEST(WatchedFile, CallsBackForTheFileOnly) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = root.path("/prefs/x.plist");
  EXPECT_EQ(plat::WatchedFile::create(path, [] {}), nullptr);  // no folder yet
  fs::create_directories(root.path("/prefs"));
  int calls = 0;
  auto file = plat::WatchedFile::create(path, [&] { ++calls; });
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->schedule());

  std::ofstream(root.path("/prefs/other.plist")) << "x";
  plat::RunLoop::main().runFor(30ms);
  EXPECT_EQ(calls, 0);

  std::ofstream(path) << "a";
  ASSERT_TRUE(pumpUntil([&] { return calls >= 1; }));

  // An atomic replacement by another writer.
  const int before = calls;
  std::ofstream(root.path("/prefs/x.plist.tmp")) << "b";
  fs::rename(root.path("/prefs/x.plist.tmp"), path);
  ASSERT_TRUE(pumpUntil([&] { return calls > before; }));

  ASSERT_TRUE(file->unschedule());
  const int after = calls;
  std::ofstream(path) << "c";
  plat::RunLoop::main().runFor(30ms);
  EXPECT_EQ(calls, after);
}

// Out of descriptors the main loop cannot wait on the watch: scheduling says
// so rather than leave a watch that never calls back, and works again later.
TEST(WatchedFile, SchedulingFailsWhenTheLoopCannotWaitOnIt) {
  plat::testing::ScopedPlatformRoot root;
  fs::create_directories(root.path("/prefs"));
  const std::string path = root.path("/prefs/x.plist");
  int calls = 0;
  auto file = plat::WatchedFile::create(path, [&] { ++calls; });
  ASSERT_NE(file, nullptr);
  // Once with descriptors first: the sanitizers' type checks need one the
  // first time they meet a type.
  ASSERT_TRUE(file->schedule());
  ASSERT_TRUE(file->unschedule());
  bool scheduled = true;
  ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] { scheduled = file->schedule(); }));
  EXPECT_FALSE(scheduled);
  EXPECT_FALSE(file->unschedule());
  ASSERT_TRUE(file->schedule());
  std::ofstream(path) << "a";
  ASSERT_TRUE(pumpUntil([&] { return calls >= 1; }));
}

}  // namespace
