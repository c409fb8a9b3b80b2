// plat::StoreAccount: the store account this machine is signed in to.
//
// One binary property list, accountFilePath() under the platform root,
// {"uniqueIdentifier": integer, "accountName": string, "token": string},
// written with mode 0600 by signIn() (tools/bw-account) and removed by
// signOut(). A file that others (group or world) may read is refused and
// reads as nobody signed in: its token may have leaked and is not sent. Such
// a file, like a damaged one, is no sign-out either (accountFileUnusable). The
// token travels only in the kTokenHeader field of authenticated requests;
// it never reaches a log line, an error text or the status.
//
// A store reads the file at each activeAccount() until watch() ran (on the
// main thread); from then on it keeps the account, watches the file and posts kAccountsChangedNotification on the process's notification
// centre, on the main thread, when the active account changes.
//
//   if (auto account = plat::StoreAccountStore::defaultStore().activeAccount()) ...
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat {

class WatchedFile;

inline constexpr const char* kStoreAccountsChangedNotification = "com.zarvo.store.accounts-changed";

struct StoreAccount {
  uint64_t uniqueIdentifier = 0;
  std::string accountName;
  std::string token;

  // The identifier as callers use it.
  std::string dsidString() const { return std::to_string(uniqueIdentifier); }
};

class StoreAccountStore {
 public:
  static constexpr const char* kTokenHeader = "X-BW-Store-Token";

  // Never destroyed.
  static StoreAccountStore& defaultStore();

  // Stores of their own are for tests that change the platform root.
  StoreAccountStore();
  ~StoreAccountStore();
  StoreAccountStore(const StoreAccountStore&) = delete;
  StoreAccountStore& operator=(const StoreAccountStore&) = delete;

  static std::string accountFilePath();
  // The account in the file; nullopt for nobody signed in, an error for a
  // file that is unreadable, malformed or readable by others.
  static StatusOr<std::optional<StoreAccount>> readAccountFile();
  static Status signIn(const StoreAccount& account);
  static Status signOut();

  // The active account, nullopt when nobody is (usably) signed in.
  std::optional<StoreAccount> activeAccount();
  // Whether the file was there but could not be used at the last read
  // (unreadable, malformed or readable by others): nobody is signed in then,
  // but nobody signed out either, so what a sign-out does must wait.
  bool accountFileUnusable();
  // Starts watching the file; call on the main thread.
  bool watch();
  // Reads the file now (after this process signed in), posting on a change.
  void refresh() { reload(); }

 private:
  // readAccountFile, with a failure written to standard error.
  static StatusOr<std::optional<StoreAccount>> readLogged();
  void reload();

  std::mutex mutex_;
  bool loaded_ = false;
  std::optional<StoreAccount> account_;
  bool unusable_ = false;
  std::unique_ptr<WatchedFile> watch_;
};

}  // namespace plat
