/*
 * Tests the lock against a real second process and against things other than plain files in the
 * lock's place. Each test works in its own temporary root.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLockFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The child takes the lock and reports over one pipe, then holds it until the parent writes to the
// other. This fixes the order without any sleeping.
TEST(RWLockFileTest, AnotherProcessHoldingTheLockIsNotWaitedFor) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = root.root() + "/lock";
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    RWLockFile held(path);
    char c = held.lock(true) ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) _exit(2);
    if (::read(release[0], &c, 1) != 1) _exit(3);
    // Leaves without running destructors or the rest of the test program in the child. The kernel
    // drops the lock as the descriptors close.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  RWLockFile mine(path);
  EXPECT_FALSE(mine.tryLock(true));
  // A shared request also fails while another process holds the lock exclusively.
  EXPECT_FALSE(mine.tryLock(false));
  EXPECT_FALSE(mine.locked());
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  // Waits for the child to end before the blocking lock call, which could otherwise wait on it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(mine.lock(true));
  // Already held: answered without touching the file.
  std::filesystem::remove(path);
  // Removing the file shows that a held lock is answered from the object's own state: a new open
  // would have made the file again.
  EXPECT_TRUE(mine.tryLock(true));
  EXPECT_FALSE(std::filesystem::exists(path));
  mine.unlock();
  EXPECT_FALSE(mine.locked());
  RWLockFile nowhere("");
  EXPECT_FALSE(nowhere.tryLock(true));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// A lock in a shared folder: what another user left in its place is not
// followed or waited on, and the file made is writable by nobody else.
TEST(RWLockFileTest, TakesOnlyAPlainFileAndMakesItWritableByItsOwnerAlone) {
  plat::testing::ScopedPlatformRoot root;
  const std::string dir = root.root();
  const std::string target = dir + "/elsewhere";
  // The link's target doesn't exist, so following the link while creating would make it; the check
  // after the loop shows that it was not made.
  std::filesystem::create_symlink(target, dir + "/dangling");
  std::filesystem::create_symlink(dir + "/plain", dir + "/linked");
  // A plain read-only open of a FIFO waits for a writer, so even tryLock would hang here.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(dir + "/folder");
  { std::ofstream(dir + "/plain") << ""; }

  for (const char* name : {"dangling", "linked", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    RWLockFile lock(dir + "/" + name);
    EXPECT_FALSE(lock.tryLock(true));
    // The waiting form must return at once too, as the refusal comes at the open, before any wait
    // for a lock.
    EXPECT_FALSE(lock.lock(false));
    EXPECT_FALSE(lock.locked());
  }
  EXPECT_FALSE(std::filesystem::exists(target));

  // With the umask cleared, the file's mode is exactly what the lock code asked for. The old mask
  // is put back before the checks.
  const mode_t was = ::umask(0);
  RWLockFile made(dir + "/made");
  const bool held = made.tryLock(true);
  ::umask(was);
  EXPECT_TRUE(held);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
