#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

namespace {

#if defined(__x86_64__)
// What happens to the child's rename of a given source file: it is killed as
// the call begins (a launch cut off there), or the call fails.
enum class Cut { kKill, kFail };

std::string peekString(pid_t pid, unsigned long long address) {
  std::string out;
  for (;; address += sizeof(long)) {
    errno = 0;
    long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
    if (errno != 0) return out;
    const char* bytes = reinterpret_cast<const char*>(&word);
    for (size_t i = 0; i < sizeof word; ++i) {
      if (bytes[i] == 0) return out;
      out += bytes[i];
    }
  }
}

enum class Traced { kCut, kNotReached, kUntraceable };

// Runs the shared-container move in a traced child; the rename whose source
// ends in `source` is cut as asked.
Traced moveInChildCutAt(const std::string& source, Cut cut) {
  pid_t child = fork();
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
    raise(SIGSTOP);
    BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status)) return Traced::kUntraceable;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool entry = true, reached = false;
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, deliver);
    waitpid(child, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return reached ? Traced::kCut : Traced::kNotReached;
    deliver = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);
      continue;
    }
    const bool atEntry = entry;
    entry = !entry;
    if (!atEntry) continue;
    user_regs_struct regs {};
    ptrace(PTRACE_GETREGS, child, nullptr, &regs);
    unsigned long long from = 0;
    if (regs.orig_rax == SYS_rename) from = regs.rdi;
    else if (regs.orig_rax == SYS_renameat || regs.orig_rax == SYS_renameat2) from = regs.rsi;
    if (!from || reached) continue;
    const std::string path = peekString(child, from);
    if (path.size() < source.size() || path.compare(path.size() - source.size(), source.size(), source) != 0) continue;
    reached = true;
    if (cut == Cut::kKill) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return Traced::kCut;
    }
    ptrace(PTRACE_POKEUSER, child, offsetof(user_regs_struct, orig_rax), -1L);
  }
}

long long rowCount(const std::string& path) {
  sqlite3* db = nullptr;
  long long rows = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      rows = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}
#endif

class BWLibraryMigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    unsetenv("PLATFORM_MOBILE_USER");
    plat::prefs::resetCacheForTesting();
    own_ = *BWConstants::documentsDirectory();
    shared_ = *BWConstants::sharedDocumentsDirectory();
  }
  void TearDown() override { plat::prefs::resetCacheForTesting(); }

  static void write(const std::string& path, const char* body) { std::ofstream(path) << body; }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  plat::testing::ScopedPlatformRoot root_;
  std::string own_, shared_;
};

TEST_F(BWLibraryMigratorTest, AFreshInstallMovesNothingAndRecordsTheCurrentDataVersion) {
  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  EXPECT_TRUE(std::filesystem::is_empty(shared_));
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  plat::prefs::resetCacheForTesting();
  int64_t version = 0;
  auto stored = plat::prefs::copyValue("com.zarvo.podcasts", "BWLibraryMigrationVersion", "mobile");
  ASSERT_TRUE(stored && stored->numberAs(version));
  EXPECT_EQ(version, 24);
}

TEST_F(BWLibraryMigratorTest, AnOlderLibraryMovesWithItsCompanionsUnlessTheSharedOneExists) {
  write(own_ + "BWLibrary.sqlite", "old");
  write(own_ + "BWLibrary.sqlite-shm", "shm");
  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  EXPECT_EQ(read(shared_ + "BWLibrary.sqlite"), "old");
  EXPECT_EQ(read(shared_ + "BWLibrary.sqlite-shm"), "shm");
  EXPECT_FALSE(std::filesystem::exists(own_ + "BWLibrary.sqlite"));

  // Present in both places: the shared one is kept, nothing moves.
  write(own_ + "BWLibrary.sqlite", "older still");
  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  EXPECT_EQ(read(shared_ + "BWLibrary.sqlite"), "old");
  EXPECT_EQ(read(own_ + "BWLibrary.sqlite"), "older still");
}

TEST_F(BWLibraryMigratorTest, WithoutTheSharedFolderTheLibraryStaysWhereItIsAndNoStoreOpensElsewhere) {
  write(own_ + "BWLibrary.sqlite", "old");
  // A file where the group container belongs: the shared folder cannot be had.
  const std::filesystem::path container = std::filesystem::path(shared_).parent_path().parent_path();
  std::filesystem::remove_all(container);
  write(container.string(), "not a folder");
  ASSERT_FALSE(BWConstants::sharedDocumentsDirectory());
  EXPECT_EQ(BWDB::libraryPath(), "");
  EXPECT_EQ(BWDB::libraryWalPath(), "");

  // The bare file name would be taken in the working directory: the legacy
  // library moved there, or a new store made there.
  const std::filesystem::path before = std::filesystem::current_path();
  for (const char* step : {"move", "open"}) {
    SCOPED_TRACE(step);
    const std::filesystem::path work = std::filesystem::path(root_.root()) / step;
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    BWDB::sharedInstance().resetForTesting();
    if (std::string(step) == "move") BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
    else EXPECT_THROW(BWDB::sharedInstance().importContext(), BWLibraryException);
    BWDB::sharedInstance().resetForTesting();
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(work));
  }
  EXPECT_EQ(read(own_ + "BWLibrary.sqlite"), "old");

  // No library to look at is no new install: the older library's data
  // version stays for the launch that finds it.
  plat::prefs::setValue("com.zarvo.podcasts", "BWLibraryMigrationVersion", plat::Value::int64(10), "mobile");
  ASSERT_TRUE(plat::prefs::synchronize("com.zarvo.podcasts", "mobile"));
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  plat::prefs::resetCacheForTesting();
  int64_t version = 0;
  auto stored = plat::prefs::copyValue("com.zarvo.podcasts", "BWLibraryMigrationVersion", "mobile");
  ASSERT_TRUE(stored && stored->numberAs(version));
  EXPECT_EQ(version, 10);
}

#if defined(__x86_64__)
// An older library whose committed transactions are still in its log (as a
// launch cut off by the system leaves it); the move is cut at each of its
// renames, or its log or database rename fails, and the next launch moves
// again.
TEST_F(BWLibraryMigratorTest, AMoveCutOffPartWayLeavesNoCommittedTransactionBehind) {
  struct Case {
    const char* source;
    Cut cut;
  };
  for (const Case& c : {Case{"BWLibrary.sqlite-wal", Cut::kKill}, Case{"BWLibrary.sqlite-shm", Cut::kKill},
                        Case{"BWLibrary.sqlite", Cut::kKill}, Case{"BWLibrary.sqlite-wal", Cut::kFail},
                        Case{"BWLibrary.sqlite", Cut::kFail}}) {
    SCOPED_TRACE(std::string(c.source) + (c.cut == Cut::kKill ? " killed" : " failed"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(own_ + "BWLibrary.sqlite" + suffix);
      std::filesystem::remove(shared_ + "BWLibrary.sqlite" + suffix);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((own_ + "BWLibrary.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(std::filesystem::exists(own_ + "BWLibrary.sqlite-wal"));
    ASSERT_TRUE(std::filesystem::exists(own_ + "BWLibrary.sqlite-shm"));

    const Traced traced = moveInChildCutAt(c.source, c.cut);
    if (traced == Traced::kUntraceable) GTEST_SKIP() << "no ptrace here";
    ASSERT_EQ(traced, Traced::kCut);
    if (c.cut == Cut::kFail) {
      // The launch goes on as a new install: nothing of the older library
      // may sit where its store is made.
      EXPECT_TRUE(std::filesystem::is_empty(shared_));
    }
    BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
    EXPECT_FALSE(std::filesystem::exists(own_ + "BWLibrary.sqlite-wal"));
    EXPECT_EQ(rowCount(shared_ + "BWLibrary.sqlite"), 3);
  }
}
#endif

}  // namespace
