/*
 * Answers questions about paths: whether one is a directory, which file name is still free in a
 * folder, and whether an item is ubiquitous. The file system checks take an error code instead of
 * throwing, and a failed check reads as false.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/FileManagerRWAdditions.h"

#include <filesystem>
#include <system_error>

#include "platform/files/Files.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"

namespace fs = std::filesystem;

bool FileManagerRWAdditions::isDirectoryPath(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string FileManagerRWAdditions::nonCollidingNameForFileName(const std::string& fileName,
                                                                const std::string& folder) {
  std::error_code ec;
  if (!fs::exists(fs::path(folder) / fileName, ec)) return fileName;
  // The last dot splits the name, so a taken "a.tar.gz" becomes "a.tar 1.gz".
  const size_t dot = fileName.rfind('.');
  const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot + 1);
  // Counts up from 1 until a name is free.
  for (long n = 1;; ++n) {
    std::string candidate = stem + " " + std::to_string(n) + "." + extension;
    if (!fs::exists(fs::path(folder) / candidate, ec)) return candidate;
  }
}

bool FileManagerRWAdditions::versionAwareIsUbiquitousItemAtURL(const std::string& url) {
  if (!isSystemVersion5OrLater()) return false;
  // Strips the seven characters of the scheme; a plain path passes unchanged.
  const std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
  return plat::files::isUbiquitousItem(path);
}
