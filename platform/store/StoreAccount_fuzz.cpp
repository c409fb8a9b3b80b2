// Foreign bytes as the store account file (in a root of the process's own,
// made at the first input and removed at exit): no input may crash the
// reader; an account it accepts has an identifier and a token, and signing it
// in again writes a file that reads back the same account.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/files/Files.h"
#include "platform/store/StoreAccount.h"
#include "platform/testing/ScopedPlatformRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using plat::StoreAccountStore;
  static plat::testing::ScopedPlatformRoot* root = [] {
    auto* made = new plat::testing::ScopedPlatformRoot;
    std::filesystem::create_directories(std::filesystem::path(StoreAccountStore::accountFilePath()).parent_path());
    std::atexit([] { delete root; });
    return made;
  }();
  (void)root;
  if (!plat::files::writeAtomically(StoreAccountStore::accountFilePath(), data, size, 0600).ok()) std::abort();
  // The file is there: nobody signed in is no answer to it.
  auto read = StoreAccountStore::readAccountFile();
  if (!read.ok()) {
    if (read.status().message().empty()) __builtin_trap();
    return 0;
  }
  if (!*read) __builtin_trap();
  const plat::StoreAccount& account = **read;
  if (account.uniqueIdentifier == 0 || account.token.empty()) __builtin_trap();
  if (!StoreAccountStore::signIn(account).ok()) __builtin_trap();
  auto again = StoreAccountStore::readAccountFile();
  if (!again.ok() || !*again || (*again)->uniqueIdentifier != account.uniqueIdentifier ||
      (*again)->accountName != account.accountName || (*again)->token != account.token)
    __builtin_trap();
  return 0;
}
