#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"

#include "platform/bundle/Bundle.h"
#include "platform/paths/Paths.h"

namespace {

std::string lastUserDirectory(plat::paths::SearchDirectory which) {
  auto bundle = plat::Bundle::main();
  if (!bundle.ok()) return {};
  auto dirs = plat::paths::userDomainDirectories(which, (*bundle)->identifier());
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
