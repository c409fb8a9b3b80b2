#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWBaseDiskCache.h"

#include <filesystem>
#include <system_error>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

namespace fs = std::filesystem;

RWBaseDiskCache::RWBaseDiskCache()
    : RWBaseDiskCache(ApplicationRWCompatibility::applicationCacheDirectory() + "/RWBaseDiskCache") {}

RWBaseDiskCache::RWBaseDiskCache(std::string basePath) : basePath_(std::move(basePath)) { initialize(); }

void RWBaseDiskCache::initialize() {
  std::error_code ec;
  if (!fs::exists(basePath_, ec)) fs::create_directories(basePath_, ec);
}

std::optional<std::string> RWBaseDiskCache::pathForFileName(const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  return basePath_ + "/" + name;
}

std::optional<std::string> RWBaseDiskCache::pathForKey(const std::string& key) const {
  return pathForFileName(StringRWAdditions::stringWithPercentEscape(key));
}

bool RWBaseDiskCache::hasItemForKey(const std::string& key) {
  std::optional<std::string> path = pathForKey(key);
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

void RWBaseDiskCache::removeItemForKey(const std::string& key) {
  std::error_code ec;
  if (std::optional<std::string> path = pathForKey(key)) fs::remove(*path, ec);
}

void RWBaseDiskCache::removeItemsWithPrefx(const std::string& prefix) {
  const std::string escaped = StringRWAdditions::stringWithPercentEscape(prefix);
  std::optional<std::vector<std::string>> files = allFiles();
  if (!files) return;
  std::error_code ec;
  for (const std::string& name : *files)
    if (name.starts_with(escaped))
      if (std::optional<std::string> path = pathForFileName(name)) fs::remove(*path, ec);
}

void RWBaseDiskCache::clearCache() {
  std::error_code ec;
  fs::remove_all(basePath_, ec);
  initialize();
}

std::optional<std::vector<std::string>> RWBaseDiskCache::allFiles() const {
  std::error_code ec;
  fs::directory_iterator it(basePath_, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  return names;
}

bool RWBaseDiskCache::isEmpty() {
  std::optional<std::vector<std::string>> files = allFiles();
  return !files || files->empty();
}
