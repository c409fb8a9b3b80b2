// Foreign bytes as a domain's file, as another process or a damaged disk may
// leave it (in a root of the process's own, made at the first input and
// removed at exit): no input may crash the store; every key it lists reads
// back; a write over a file that reads keeps the file's keys beside the new
// one, and over a file that does not read changes nothing on disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

constexpr const char* kDomain = "com.zarvo.fuzz";
constexpr const char* kUser = "mobile";
// Outside every seed, so the write is always a change.
constexpr const char* kKey = "\x01written-by-the-fuzz-target";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace prefs = plat::prefs;
  static plat::testing::ScopedPlatformRoot* root = [] {
    auto* made = new plat::testing::ScopedPlatformRoot;
    std::filesystem::create_directories(std::filesystem::path(prefs::filePath(kDomain, kUser)).parent_path());
    std::atexit([] { delete root; });
    return made;
  }();
  (void)root;
  const std::string path = prefs::filePath(kDomain, kUser);
  if (!plat::files::writeAtomically(path, data, size, 0644).ok()) std::abort();
  prefs::resetCacheForTesting();

  for (const std::string& key : prefs::copyKeyList(kDomain, kUser))
    if (!prefs::copyValue(kDomain, key, kUser)) __builtin_trap();

  plat::plist::Error error;
  plat::ValueRef before = plat::plist::readFile(path, &error);
  const bool reads = before || (error.domain == "plat.plist" && error.code == plat::plist::kErrorEmpty);
  if (!prefs::setValue(kDomain, kKey, plat::Value::string("v"), kUser)) __builtin_trap();
  const bool synchronized = prefs::synchronize(kDomain, kUser);
  // Keys of a file that cannot be read would be lost to the write.
  if (!reads && synchronized) __builtin_trap();
  if (!synchronized) {
    auto kept = plat::files::readAll(path);
    if (!kept.ok() || kept->size() != size || !std::equal(kept->begin(), kept->end(), data)) __builtin_trap();
    prefs::resetCacheForTesting();
    return 0;
  }

  prefs::resetCacheForTesting();
  plat::ValueRef written = prefs::copyValue(kDomain, kKey, kUser);
  if (!written || !written->is(plat::Kind::String) || written->str() != "v") __builtin_trap();
  if (before && before->is(plat::Kind::Dictionary)) {
    for (const auto& [key, value] : before->entries()) {
      plat::ValueRef after = prefs::copyValue(kDomain, key, kUser);
      if (!after || !after->equals(*value)) __builtin_trap();
    }
  }
  prefs::resetCacheForTesting();
  return 0;
}
