// RWBaseDiskCache: one file per key under a folder of its own.
//
// A key's file name is the key percent-escaped, so "/" and ":" never leave
// the folder; a key whose name would be "", "." or ".." has no file (the
// cache answers as if it had none and writes nothing). Prefix removal
// compares the escaped prefix with the stored, escaped names. File system
// errors are ignored, as callers only ever ask again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWCache.h"

class RWBaseDiskCache : public RWCache {
 public:
  // The application's caches folder + "/RWBaseDiskCache".
  RWBaseDiskCache();
  explicit RWBaseDiskCache(std::string basePath);

  // Creates the folder with its parents when missing.
  void initialize();
  // base path + "/" + the escaped key; nullopt for a refused name.
  virtual std::optional<std::string> pathForKey(const std::string& key) const;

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
