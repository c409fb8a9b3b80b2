/*
 * Turns the platform's group container and the application's own folders into paths with a closing
 * slash. The shared folders go through one helper that makes them on demand, while the
 * application's own folders are taken as given. A container that cannot be had gives nullopt, but
 * a folder that cannot be made is logged and its path still answered.
 */
#include "podcasts/Source/BWConstants.h"

#include <filesystem>

#include "platform/paths/Paths.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

std::optional<std::string> sharedFolder(const char* name, const char* message) {
  auto container = plat::paths::groupContainer(BWConstants::kApplicationGroupIdentifier);
  if (!container.ok()) {
    // The container itself is not there: the error stays empty.
    RW_LOG(message, "");
    return std::nullopt;
  }
  const std::string folder = *container + "/" + name;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    // create_directories overwrites ec, so whatever is_directory left there is not logged.
    std::filesystem::create_directories(folder, ec);
    if (ec) RW_LOG(message, ec.message());
  }
  return folder + "/";
}

std::optional<std::string> withMarker(std::string dir) {
  // An empty path must not become "/", the root of the file system.
  if (dir.empty()) return std::nullopt;
  return dir + "/";
}

}  // namespace

std::optional<std::string> BWConstants::sharedDocumentsDirectory() {
  return sharedFolder(kSharedDocumentsFolderName, "Error retrieving shared documents directory: %@");
}

std::optional<std::string> BWConstants::sharedCacheDirectory() {
  return sharedFolder(kSharedCacheFolderName, "Error retrieving shared cache directory: %@");
}

std::optional<std::string> BWConstants::cachesDirectory() {
  return withMarker(ApplicationRWCompatibility::applicationCacheDirectory());
}

std::optional<std::string> BWConstants::documentsDirectory() {
  return withMarker(ApplicationRWCompatibility::applicationDocumentsDirectory());
}
