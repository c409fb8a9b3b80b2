/*
 * Checks that writes, completions and a read run on the manager's queue in the order they were
 * asked for.
 */
#include "podcasts/Source/Classes/Support/BWMediaLibraryTransactionManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "platform/testing/Eventually.h"

namespace {

TEST(BWMediaLibraryTransactionManager, RequestsRunInOrderOnItsQueue) {
  auto& manager = BWMediaLibraryTransactionManager::sharedInstance();
  EXPECT_EQ(manager.serialQueue()->label(), "BWMediaLibraryManager");
  std::mutex mutex;
  std::vector<std::string> steps;
  // Each step checks that it runs on the queue. The mutex is needed because the test thread polls
  // steps while the queue adds to it.
  auto note = [&](std::string s) {
    EXPECT_TRUE(manager.serialQueue()->isCurrent()) << s;
    std::lock_guard lock(mutex);
    steps.push_back(std::move(s));
  };
  manager.requestMediaLibraryWriteTransaction(
      [&] {
        note("write 1");
        return true;
      },
      [&](bool ok) { note(ok ? "done 1: yes" : "done 1: no"); });
  manager.requestMediaLibraryWriteTransaction(
      [&] {
        note("write 2");
        return false;
      },
      [&](bool ok) { note(ok ? "done 2: yes" : "done 2: no"); });
  manager.requestMediaLibraryWriteTransaction([&] {
    note("write 3");  // no completion: nothing is reported
    return true;
  });
  manager.requestMediaLibraryReadTransaction([&](plat::medialibrary::MediaLibrary& library) {
    EXPECT_EQ(&library, &plat::medialibrary::MediaLibrary::defaultMediaLibrary());
    note("read");
  });
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::lock_guard lock(mutex);
    // Two writes with completions give 4 steps, the third write and the read one each.
    return steps.size() == 6;
  }));
  // The sixth step can be seen while its block is still running; this waits for the block to end,
  // as it uses locals of this test.
  manager.serialQueue()->sync([] {});
  EXPECT_EQ(steps, (std::vector<std::string>{"write 1", "done 1: yes", "write 2", "done 2: no", "write 3", "read"}));
}

}  // namespace
