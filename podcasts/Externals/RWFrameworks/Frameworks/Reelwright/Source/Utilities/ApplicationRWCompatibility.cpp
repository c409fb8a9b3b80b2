#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"

#include <errno.h>

#include "platform/bundle/Bundle.h"
#include "platform/paths/Paths.h"

namespace {

std::string lastUserDirectory(plat::paths::SearchDirectory which) {
  // A program without a bundle (a tool, a test) gets a container named after
  // itself: an empty answer would put caches under the file system's root.
  auto bundle = plat::Bundle::main();
  const std::string identifier = bundle.ok() ? (*bundle)->identifier() : std::string(program_invocation_short_name);
  auto dirs = plat::paths::userDomainDirectories(which, identifier);
  if (dirs.empty()) return {};
  std::string dir = dirs.back();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::string ApplicationRWCompatibility::applicationCacheDirectory() {
  return lastUserDirectory(plat::paths::SearchDirectory::kCaches);
}

std::string ApplicationRWCompatibility::applicationDocumentsDirectory() {
  return lastUserDirectory(plat::paths::SearchDirectory::kDocuments);
}

std::string ApplicationRWCompatibility::applicationTemporaryDirectory() {
  return lastUserDirectory(plat::paths::SearchDirectory::kTemporary);
}
