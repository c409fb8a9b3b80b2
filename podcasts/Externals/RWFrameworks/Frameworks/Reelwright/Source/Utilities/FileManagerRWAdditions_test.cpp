/*
 * Exercises the folder test, the collision-free naming and the cloud item test against a real
 * folder under the test temp directory. The numbering cases depend on which files exist there, so
 * the folder is emptied before use and removed after.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/FileManagerRWAdditions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/Files.h"

namespace fs = std::filesystem;

namespace {

TEST(FileManagerRWAdditions, NamesThatDoNotCollide) {
  // The process id keeps test processes running side by side out of each other's folder.
  fs::path dir = fs::path(testing::TempDir()) / ("rwfilemanager-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Both the bare names and their first numbered forms are taken, which forces the search on to n
  // = 2.
  for (const char* name : {"a.txt", "a 1.txt", "plain", "plain 1."}) std::ofstream((dir / name).string()) << "x";
  EXPECT_EQ(FileManagerRWAdditions::nonCollidingNameForFileName("a.txt", dir.string()), "a 2.txt");
  EXPECT_EQ(FileManagerRWAdditions::nonCollidingNameForFileName("b.txt", dir.string()), "b.txt");
  EXPECT_EQ(FileManagerRWAdditions::nonCollidingNameForFileName("plain", dir.string()), "plain 2.");
  EXPECT_TRUE(FileManagerRWAdditions::isDirectoryPath(dir.string()));
  EXPECT_FALSE(FileManagerRWAdditions::isDirectoryPath((dir / "a.txt").string()));
  EXPECT_FALSE(FileManagerRWAdditions::isDirectoryPath((dir / "none").string()));
  fs::remove_all(dir);
}

// Before OS 5 (no version file here) nothing is asked; this system has no
// cloud document container either way.
TEST(FileManagerRWAdditions, NothingIsUbiquitous) {
  EXPECT_FALSE(FileManagerRWAdditions::versionAwareIsUbiquitousItemAtURL("file:///tmp/x.plist"));
  EXPECT_FALSE(plat::files::isUbiquitousItem("/tmp/x.plist"));
}

}  // namespace
