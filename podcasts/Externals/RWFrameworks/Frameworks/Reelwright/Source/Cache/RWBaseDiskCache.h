// RWBaseDiskCache: one file per key under a folder of its own.
//
// A key's file name is the key percent-escaped, so "/" and ":" never leave
// the folder; a key whose name would be "", "." or ".." has no file (the
// cache answers as if it had none and writes nothing). A name longer than
// kMaxFileNameLength (a long URL) could be neither made nor written through
// its temporary, so it is cut at an escape and ends in "%~", the SHA-1 of
// the whole key and the extension: "%~" follows no escape, so no key's
// escaped name is another's short one. Prefix removal compares the escaped
// prefix with the stored, escaped names; a short name whose kept part the
// prefix runs past goes too, as its key may start with the prefix. File
// system errors are ignored, as callers only ever ask again. An empty base
// path (no folder to put the cache in) keeps no files and touches none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWCache.h"

class RWBaseDiskCache : public RWCache {
 public:
  // NAME_MAX less what plat::files::writeAtomically adds for the temporary
  // it writes through ("." before, ".tmp-" and 16 digits after).
  static constexpr size_t kMaxFileNameLength = 255 - 22;

  // The application's caches folder + "/RWBaseDiskCache".
  RWBaseDiskCache();
  // parent + "/" + name, or "" (no folder) when parent is "": "/" + name
  // would put the cache at the root of the file system.
  static std::string folderIn(const std::string& parent, const std::string& name);
  explicit RWBaseDiskCache(std::string basePath);

  // Creates the folder with its parents when missing.
  void initialize();
  // base path + "/" + the key's file name; nullopt for a refused name.
  virtual std::optional<std::string> pathForKey(const std::string& key) const;
  // The escaped key and extension, or their short form when too long.
  static std::string fileNameForKey(const std::string& key, std::string_view extension = {});

  bool hasItemForKey(const std::string& key) override;
  void removeItemForKey(const std::string& key) override;
  void removeItemsWithPrefx(const std::string& prefix) override;
  void clearCache() override;
  bool isEmpty() override;
  // The folder's entries; nullopt when it cannot be read.
  std::optional<std::vector<std::string>> allFiles() const;

  const std::string& basePath() const { return basePath_; }
  void setBasePath(std::string path) { basePath_ = std::move(path); }

 protected:
  // The file of an escaped name inside the folder; nullopt for "", ".", "..".
  std::optional<std::string> pathForFileName(const std::string& name) const;

 private:
  std::string basePath_;
};
