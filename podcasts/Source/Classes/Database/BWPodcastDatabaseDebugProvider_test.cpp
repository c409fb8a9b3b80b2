#include "podcasts/Source/Classes/Database/BWPodcastDatabaseDebugProvider.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastDatabaseShmDebugProvider.h"

extern char** environ;

namespace {

using Ops = ManagedObjectContextBWAdditions;

// Runs the sqlite3 shell on `path` in a process of its own; true when it ran cleanly.
bool sqliteShell(const std::string& path, const std::string& sql) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>("sqlite3"), const_cast<char*>(path.c_str()), const_cast<char*>(sql.c_str()),
                          nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether another process is refused a write lock on `length` bytes of `path` at `offset`.
bool lockedForOthers(const std::string& path, int offset, int length) {
  const std::string script =
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'rb+')\n"
      "try:\n"
      "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]))\n"
      "except OSError:\n"
      "    sys.exit(3)\n";
  const std::string at = std::to_string(offset), n = std::to_string(length);
  std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                          const_cast<char*>(path.c_str()), const_cast<char*>(at.c_str()), const_cast<char*>(n.c_str()), nullptr};
  pid_t pid = -1;
  int status = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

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
    EXPECT_EQ(data->size(), std::filesystem::file_size(*BWConstants::sharedDocumentsDirectory() + provider->debugDataFileName()));
    EXPECT_EQ(data->substr(0, header.size()), header) << provider->debugDataFileName();
  }
  // The index keeps the byte whose shared lock tells other processes that
  // the index is in use (else the next one starts it afresh).
  EXPECT_TRUE(lockedForOthers(BWDB::libraryShmPath(), 128, 1));
  // Another process's last connection checkpoints and removes the log only
  // when it can lock the whole file, which it must not while the store holds it.
  ASSERT_TRUE(sqliteShell(BWDB::libraryPath(), "SELECT count(*) FROM BWPodcast"));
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
