/*
 * Runs the account store against real files under a platform root that each test makes for itself.
 * The static calls cover the file alone: signing in, reading back, refusing and signing out. Store
 * objects cover what callers see of that file, read afresh or watched, where a change has to
 * arrive as a notification. Damage is done from outside, by chmod, resizing or replacement, since
 * signIn is not meant to leave such files behind.
 */
#include "platform/store/StoreAccount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

TEST(StoreAccountTest, SignInWritesAPrivateFileAndOthersReadableFilesAreRefused) {
  plat::testing::ScopedPlatformRoot root;
  auto nobody = plat::StoreAccountStore::readAccountFile();
  ASSERT_TRUE(nobody.ok());
  EXPECT_FALSE(*nobody);

  plat::StoreAccount account{123, "Local Listener", "secret-token"};
  ASSERT_TRUE(plat::StoreAccountStore::signIn(account).ok());
  struct stat st {};
  ASSERT_EQ(::stat(plat::StoreAccountStore::accountFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto read = plat::StoreAccountStore::readAccountFile();
  ASSERT_TRUE(read.ok() && *read);
  EXPECT_EQ((*read)->dsidString(), "123");
  EXPECT_EQ((*read)->accountName, "Local Listener");
  EXPECT_EQ((*read)->token, "secret-token");

  // Mode 0644 adds read bits for group and world while the bytes stay good, so the refusal below
  // can come from the permissions alone.
  ASSERT_EQ(::chmod(plat::StoreAccountStore::accountFilePath().c_str(), 0644), 0);
  auto refused = plat::StoreAccountStore::readAccountFile();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().code(), plat::StatusCode::kPermissionDenied);
  EXPECT_EQ(refused.status().message().find("secret-token"), std::string::npos);

  // Identifier 0 and an empty token are the values that mean no account, so signIn refuses them
  // before they can be read back as one.
  EXPECT_FALSE(plat::StoreAccountStore::signIn({0, "x", "t"}).ok());
  EXPECT_FALSE(plat::StoreAccountStore::signIn({5, "x", ""}).ok());
  // Text the file cannot hold fails and keeps the account signed in.
  ASSERT_EQ(::chmod(plat::StoreAccountStore::accountFilePath().c_str(), 0600), 0);
  // A lone 0xE9 byte opens a three-byte UTF-8 sequence that never follows, so neither the token
  // nor the name is valid text.
  EXPECT_FALSE(plat::StoreAccountStore::signIn({123, "Local Listener", "caf\xe9"}).ok());
  EXPECT_FALSE(plat::StoreAccountStore::signIn({123, "Caf\xe9", "secret-token"}).ok());
  read = plat::StoreAccountStore::readAccountFile();
  ASSERT_TRUE(read.ok() && *read);
  EXPECT_EQ((*read)->token, "secret-token");
  ASSERT_TRUE(plat::StoreAccountStore::signOut().ok());
  // Signing out again with the file already gone still succeeds, so callers need not check first.
  ASSERT_TRUE(plat::StoreAccountStore::signOut().ok());
  EXPECT_FALSE(*plat::StoreAccountStore::readAccountFile());
}

// The token's folder is the account's alone whatever the umask: open to
// others, anyone could swap or remove the file that signs the user in.
TEST(StoreAccountTest, TheAccountFolderIsPrivateUnderAnOpenUmask) {
  plat::testing::ScopedPlatformRoot root;
  const std::string home = plat::paths::homeDirectory("mobile");
  for (bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "watched first" : "signed in first");
    std::filesystem::remove_all(home);
    // The umask belongs to the whole process. With 0 it strips no bits from new folders, so a
    // private mode has to be asked for outright; it is put back before the assertion, which could
    // leave the test early.
    const mode_t old = ::umask(0);
    plat::StoreAccountStore store;
    const bool made = watching ? store.watch() : plat::StoreAccountStore::signIn({123, "L", "secret-token"}).ok();
    ::umask(old);
    ASSERT_TRUE(made);
    for (const std::string& folder : {home, home + "/Library", home + "/Library/Store"}) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
      // 077 masks the group and world bits: 0700 gives 0 and passes, 0755 would leave 055 and
      // fail.
      EXPECT_EQ(st.st_mode & 077, 0u) << folder;
    }
  }
}

// A file that is there but cannot be used signs nobody in, yet tells nobody
// that the account signed out: callers that act on a sign-out ask.
TEST(StoreAccountTest, AnAccountFileThatCannotBeUsedIsNeitherSignedInNorOut) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = plat::StoreAccountStore::accountFilePath();
  {
    plat::StoreAccountStore store;
    EXPECT_FALSE(store.activeAccount());
    EXPECT_FALSE(store.accountFileUnusable()) << "no file: signed out";
  }
  ASSERT_TRUE(plat::StoreAccountStore::signIn({123, "Local Listener", "secret-token"}).ok());
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 20); }},
      {"empty", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
      {"readable by others", [](const std::string& p) { ::chmod(p.c_str(), 0644); }},
      {"a folder in its place",
       [](const std::string& p) {
         // The file has to go first, as a folder cannot be created under a name already taken.
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
      {"a link to nothing in its place",
       [](const std::string& p) {
         std::filesystem::remove(p);
         // Following this link reports no such file, just as for a signed-out user, yet the entry
         // itself exists and has to count as unusable.
         std::filesystem::create_symlink(p + ".gone", p);
       }},
  };
  for (const Case& c : cases) {
    // An earlier case may have left a folder or a dangling link here; remove_all clears either, so
    // that signIn starts from an empty place.
    std::filesystem::remove_all(path);
    ASSERT_TRUE(plat::StoreAccountStore::signIn({123, "Local Listener", "secret-token"}).ok());
    c.make(path);
    plat::StoreAccountStore store;
    EXPECT_FALSE(store.activeAccount()) << c.what;
    EXPECT_TRUE(store.accountFileUnusable()) << c.what;
  }
  std::filesystem::remove_all(path);
  ASSERT_TRUE(plat::StoreAccountStore::signIn({123, "Local Listener", "secret-token"}).ok());
  plat::StoreAccountStore store;
  EXPECT_TRUE(store.activeAccount());
  EXPECT_FALSE(store.accountFileUnusable());
}

TEST(StoreAccountTest, TheWatchedStorePostsAccountsChanged) {
  plat::testing::ScopedPlatformRoot root;
  plat::StoreAccountStore store;
  EXPECT_FALSE(store.activeAccount());
  ASSERT_TRUE(store.watch());
  int changes = 0;
  // The observer holds a reference to the local count, so it is removed before the test ends.
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      plat::kStoreAccountsChangedNotification, [&](const std::string&, const plat::ValueRef&) { ++changes; });
  ASSERT_TRUE(plat::StoreAccountStore::signIn({456, "Other", "t2"}).ok());
  // The notification is posted on the main thread, which this test occupies, so the main loop has
  // to run while waiting.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return changes > 0 && store.activeAccount().has_value(); }));
  EXPECT_EQ(store.activeAccount()->uniqueIdentifier, 456u);
  ASSERT_TRUE(plat::StoreAccountStore::signOut().ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !store.activeAccount().has_value(); }));
  plat::LocalNotificationCenter::shared().removeObserver(token);
}

}  // namespace
