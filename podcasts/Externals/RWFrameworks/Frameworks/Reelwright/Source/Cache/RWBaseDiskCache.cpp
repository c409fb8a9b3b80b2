/*
 * Keeps cache items as files in one flat folder, with names derived from their keys. A key is
 * percent-escaped into a file name, and one that would be too long is cut and completed with a
 * digest; pathForKey turns the name into a path that the lookups and removals use. Nothing but
 * basePath_ is remembered, so each question is answered from the disk. An empty basePath_ switches
 * the cache off: no path is produced and nothing is created or removed. File system errors arrive
 * as error codes and are not reported to the caller.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWBaseDiskCache.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

namespace fs = std::filesystem;

namespace {

// Ends a short name's kept part; never follows an escape's "%".
constexpr std::string_view kShortNameMark = "%~";
// The length of a SHA-1 digest written in hexadecimal.
constexpr size_t kDigestLength = 40;

// The kept part of a short name, or nullopt for a name that is none.
std::optional<std::string_view> keptPartOfShortName(std::string_view name) {
  // An ordinary escaped name has hex digits after a percent sign, so the mark sets short names
  // apart. At least 2 + 40 = 42 characters must follow from the mark on; an extension may add
  // more.
  const size_t mark = name.find(kShortNameMark);
  if (mark == std::string_view::npos || name.size() - mark < kShortNameMark.size() + kDigestLength)
    return std::nullopt;
  return name.substr(0, mark);
}

}  // namespace

RWBaseDiskCache::RWBaseDiskCache()
    : RWBaseDiskCache(folderIn(ApplicationRWCompatibility::applicationCacheDirectory(), "RWBaseDiskCache")) {}

std::string RWBaseDiskCache::folderIn(const std::string& parent, const std::string& name) {
  // An empty parent stays empty, which turns the cache off; joining it would give a folder at the
  // root of the file system.
  return parent.empty() ? std::string() : parent + "/" + name;
}

RWBaseDiskCache::RWBaseDiskCache(std::string basePath) : basePath_(std::move(basePath)) { initialize(); }

void RWBaseDiskCache::initialize() {
  if (basePath_.empty()) return;
  std::error_code ec;
  if (!fs::exists(basePath_, ec)) fs::create_directories(basePath_, ec);
}

std::optional<std::string> RWBaseDiskCache::pathForFileName(const std::string& name) const {
  // These names would lead to the folder itself, its parent or somewhere deeper, so each accepted
  // path is a direct child of the folder.
  if (basePath_.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::nullopt;
  return basePath_ + "/" + name;
}

std::string RWBaseDiskCache::fileNameForKey(const std::string& key, std::string_view extension) {
  std::string name = StringRWAdditions::stringWithPercentEscape(key);
  const std::string tail = StringRWAdditions::stringWithPercentEscape(extension);
  if (name.size() + tail.size() <= kMaxFileNameLength) return name + tail;
  const std::string whole = key + std::string(extension);
  // Taken over the unescaped key and extension in full, so long keys that agree in their kept part
  // still get different names.
  const std::string digest = DataRWAdditions::sha1(DataRWAdditions::Bytes(whole.begin(), whole.end()));
  const size_t fixed = kShortNameMark.size() + digest.size() + tail.size();
  // The comparison guards the unsigned subtraction, which would wrap to a huge value if the fixed
  // part alone reached the limit.
  size_t keep = fixed < kMaxFileNameLength ? std::min(name.size(), kMaxFileNameLength - fixed) : 0;
  // Not inside an escape: the kept part stays a prefix of escaped prefixes.
  if (keep >= 1 && name[keep - 1] == '%') {
    // A cut just after the percent sign drops one character, and a cut after its first digit drops
    // two: ab%2 becomes ab. A complete escape such as %2F is kept.
    keep -= 1;
  } else if (keep >= 2 && name[keep - 2] == '%') {
    keep -= 2;
  }
  name.resize(keep);
  return name + std::string(kShortNameMark) + digest + tail;
}

std::optional<std::string> RWBaseDiskCache::pathForKey(const std::string& key) const {
  return pathForFileName(fileNameForKey(key));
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

// A digest cannot be tested for a prefix, so a short name is judged by its kept part. When the
// prefix is longer than that part, the file goes if the prefix begins with it, even though the
// rest of its key is unknown. An empty prefix matches every file.
void RWBaseDiskCache::removeItemsWithPrefx(const std::string& prefix) {
  const std::string escaped = StringRWAdditions::stringWithPercentEscape(prefix);
  std::optional<std::vector<std::string>> files = allFiles();
  if (!files) return;
  std::error_code ec;
  for (const std::string& name : *files) {
    std::optional<std::string_view> kept = keptPartOfShortName(name);
    if (name.starts_with(escaped) || (kept && escaped.starts_with(*kept)))
      if (std::optional<std::string> path = pathForFileName(name)) fs::remove(*path, ec);
  }
}

void RWBaseDiskCache::clearCache() {
  if (basePath_.empty()) return;
  std::error_code ec;
  fs::remove_all(basePath_, ec);
  // Removing everything takes the folder away too, so it is created again for the items that
  // follow.
  initialize();
}

// Returns bare names in no particular order, subfolders included. A folder that cannot be opened
// gives nullopt, which is different from an empty list.
std::optional<std::vector<std::string>> RWBaseDiskCache::allFiles() const {
  if (basePath_.empty()) return std::nullopt;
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
  // A folder that cannot be listed counts as empty.
  return !files || files->empty();
}
