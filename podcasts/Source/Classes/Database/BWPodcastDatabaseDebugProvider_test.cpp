#include "podcasts/Source/Classes/Database/BWPodcastDatabaseDebugProvider.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastDatabaseShmDebugProvider.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;

TEST(BWPodcastDatabaseDebugProviderTest, ReadingTheOpenLibraryLeavesItsLocksToTheStore) {
  bw_testing::LibraryRoot library;
  BWPodcastDatabaseDebugProvider store;
  BWPodcastDatabaseWalDebugProvider wal;
  BWPodcastDatabaseShmDebugProvider shm;
  EXPECT_FALSE(store.debugData());  // no library yet
  auto ctx = BWDB::sharedInstance().importContext();
  auto save = [&](const char* uuid) {
    ctx->performAndWait([&] {
      bw_testing::insert(*ctx, "BWPodcast", uuid, uuid);
      ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    });
  };
  save("before");
  // Each file whole, as its header tells it: the database, the log, the index (version 3007000).
  const std::vector<std::pair<const BWPodcastDatabaseDebugProvider*, std::string>> files{
      {&store, std::string("SQLite format 3", 16)},
      {&wal, std::string("\x37\x7f\x06\x82", 4)},
      {&shm, std::string("\x18\xe2\x2d\x00", 4)}};
  for (const auto& [provider, header] : files) {
    auto data = provider->debugData();
    ASSERT_TRUE(data) << provider->debugDataFileName();
    const std::string path = *BWConstants::sharedDocumentsDirectory() + provider->debugDataFileName();
    EXPECT_EQ(data->size(), std::filesystem::file_size(path));
    EXPECT_EQ(data->substr(0, header.size()), header) << provider->debugDataFileName();
  }
  // The index keeps the byte whose shared lock tells other processes that
  // the index is in use (else the next one starts it afresh).
  EXPECT_TRUE(bw_testing::lockedForOthers(BWDB::libraryShmPath(), 128, 1));
  // Another process's last connection checkpoints and removes the log only
  // when it can lock the whole file, which it must not while the store holds it.
  ASSERT_TRUE(bw_testing::sqliteShell(BWDB::libraryPath(), "SELECT count(*) FROM BWPodcast"));
  EXPECT_TRUE(std::filesystem::exists(BWDB::libraryWalPath()));
  save("after");
  // A save after it reaches the file that the next opening reads.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(BWDB::libraryPath().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  int found = 0;
  sqlite3_exec(
      reader, "SELECT count(*) FROM BWPodcast WHERE uuid = 'after'",
      [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = std::atoi(values[0]);
        return 0;
      },
      &found, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(found, 1);
}

}  // namespace
