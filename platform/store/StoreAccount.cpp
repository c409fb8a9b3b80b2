/*
 * Keeps the signed-in store account in one property-list file, with a cached copy in memory.
 * signIn and signOut touch only the file; once watch has succeeded, its callback runs reload,
 * which refreshes the cache and posts a notification if the account differs. Until then
 * activeAccount reads the file on every call. A read gives an account, no account or an error, and
 * mutex_ guards the cached result.
 */
#include "platform/store/StoreAccount.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/files/Files.h"
#include "platform/filewatch/WatchedFile.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace plat {

namespace {

// 0700 whatever the umask: whoever may write in the folder may swap or remove
// the file that signs the user in.
StatusOr<std::string> makeAccountFolder() { return paths::makeUserFolder("mobile", "Library/Store"); }

}  // namespace

StoreAccountStore& StoreAccountStore::defaultStore() {
  // Allocated and never deleted, so the reference stays usable while other statics are destroyed
  // at exit.
  static StoreAccountStore& store = *new StoreAccountStore();
  return store;
}

StoreAccountStore::StoreAccountStore() = default;
StoreAccountStore::~StoreAccountStore() = default;

std::string StoreAccountStore::accountFilePath() { return paths::map("/var/mobile/Library/Store/Account.plist"); }

// An empty optional means signed out; an error means the file could not be used, which callers
// must not take for a sign-out.
StatusOr<std::optional<StoreAccount>> StoreAccountStore::readAccountFile() {
  const std::string path = accountFilePath();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved because lstat may overwrite errno. stat follows links and lstat does not, so when only
    // stat reports ENOENT the link itself exists and the error is returned.
    const int error = errno;
    // A link that leads nowhere is a damaged file, not a sign-out: read as
    // one, it would have the library of the account deleted.
    if (error == ENOENT && ::lstat(path.c_str(), &st) != 0) return std::optional<StoreAccount>();
    return errnoStatus(error, "store account file");
  }
  // The mask covers all group and other permission bits: 0600 passes, 0640 is refused.
  if ((st.st_mode & 077) != 0)
    return Status(StatusCode::kPermissionDenied, "store account file is readable by others; it is ignored");
  auto bytes = files::readAll(path);
  if (!bytes.ok()) return bytes.status().withContext("store account file");
  plist::Error error;
  auto root = plist::decode(bytes->data(), bytes->size(), &error);
  if (!root || !root->is(Kind::Dictionary))
    return Status(StatusCode::kInvalidArgument, "store account file is not a property-list dictionary");
  auto id = root->entry("uniqueIdentifier");
  auto name = root->entry("accountName");
  auto token = root->entry("token");
  int64_t dsid = 0;
  // The sign is checked before the cast to unsigned below, where -1 would turn into a huge
  // identifier.
  if (!id || !id->is(Kind::Number) || !id->numberAs(dsid) || dsid <= 0 || !token || !token->is(Kind::String) ||
      token->str().empty())
    return Status(StatusCode::kInvalidArgument, "store account file lacks an identifier or a token");
  StoreAccount account;
  account.uniqueIdentifier = static_cast<uint64_t>(dsid);
  // The name is optional: a missing or non-string entry gives an empty name, not a failure.
  account.accountName = name && name->is(Kind::String) ? name->str() : std::string();
  account.token = token->str();
  return std::optional<StoreAccount>(std::move(account));
}

StatusOr<std::optional<StoreAccount>> StoreAccountStore::readLogged() {
  auto read = readAccountFile();
  if (!read.ok())
    std::fprintf(stderr, "store account: %s: %s\n", accountFilePath().c_str(), read.status().toString().c_str());
  return read;
}

Status StoreAccountStore::signIn(const StoreAccount& account) {
  // The file stores a signed 64-bit number and the reader accepts only positive ones, so zero and
  // values above INT64_MAX are refused before anything is written.
  if (account.uniqueIdentifier == 0 || account.uniqueIdentifier > static_cast<uint64_t>(INT64_MAX))
    return Status(StatusCode::kInvalidArgument, "the account identifier must be a positive number");
  if (account.token.empty()) return Status(StatusCode::kInvalidArgument, "the token is empty");
  // Text that is not UTF-8 makes no string; left out, the file would hold no
  // token and read as signed out.
  ValueRef name = Value::string(account.accountName);
  ValueRef token = Value::string(account.token);
  if (!name || !token) return Status(StatusCode::kInvalidArgument, "the account name or token is not valid text");
  auto dict = Value::dictionary({{"uniqueIdentifier", Value::int64(static_cast<int64_t>(account.uniqueIdentifier))},
                                 {"accountName", name},
                                 {"token", token}});
  std::vector<uint8_t> bytes;
  if (!plist::encode(*dict, plist::Format::Binary, bytes))
    return Status(StatusCode::kInvalidArgument, "the account name or token is not valid text");
  if (StatusOr<std::string> folder = makeAccountFolder(); !folder.ok())
    return folder.status().withContext("cannot make the store account folder");
  // Mode 0600 is required, since readAccountFile refuses a file with any group or other bit set.
  return files::writeAtomically(accountFilePath(), bytes.data(), bytes.size(), 0600);
}

Status StoreAccountStore::signOut() {
  // A file that is already gone counts as success, so signing out twice is fine.
  if (::unlink(accountFilePath().c_str()) != 0 && errno != ENOENT) return errnoStatus(errno, "store account file");
  return Status();
}

std::optional<StoreAccount> StoreAccountStore::activeAccount() {
  std::lock_guard lock(mutex_);
  // Unwatched, the file is read on every call: nothing would tell of a change.
  if (!loaded_ || !watch_) {
    auto read = readLogged();
    unusable_ = !read.ok();
    // An unusable file looks like signed out to the caller; unusable_ keeps the difference for
    // accountFileUnusable.
    account_ = read.ok() ? *read : std::nullopt;
    loaded_ = true;
  }
  return account_;
}

bool StoreAccountStore::accountFileUnusable() {
  // Called for its refresh of unusable_. It takes mutex_ itself, so the lock here must come after
  // it returns.
  activeAccount();
  std::lock_guard lock(mutex_);
  return unusable_;
}

void StoreAccountStore::reload() {
  // Read before taking the lock, so callers of activeAccount are not held up by this file access.
  auto read = readLogged();
  std::optional<StoreAccount> now = read.ok() ? *read : std::nullopt;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    auto same = [](const std::optional<StoreAccount>& a, const std::optional<StoreAccount>& b) {
      if (a.has_value() != b.has_value()) return false;
      return !a || (a->uniqueIdentifier == b->uniqueIdentifier && a->accountName == b->accountName &&
                    a->token == b->token);
    };
    // The first load counts as a change because there is nothing to compare with. Going from
    // signed out to an unusable file does not, as both hold no account.
    changed = !loaded_ || !same(account_, now);
    account_ = std::move(now);
    unusable_ = !read.ok();
    loaded_ = true;
  }
  // Posted after the lock is released, so an observer may call activeAccount from its handler
  // without deadlock.
  if (changed) LocalNotificationCenter::shared().post(kStoreAccountsChangedNotification);
}

bool StoreAccountStore::watch() {
  const std::string path = accountFilePath();
  // The folder may not exist before the first sign-in. A failure here is dropped, and the return
  // value depends on the watch alone.
  makeAccountFolder().status().ignoreError();
  // The callback keeps a bare this, so the store must outlive the watch.
  auto file = WatchedFile::create(path, [this] { reload(); });
  if (!file || !file->schedule()) return false;
  std::lock_guard lock(mutex_);
  // Set only once scheduling has worked, because a non-null watch_ makes activeAccount rely on the
  // cache.
  watch_ = std::move(file);
  return true;
}

}  // namespace plat
