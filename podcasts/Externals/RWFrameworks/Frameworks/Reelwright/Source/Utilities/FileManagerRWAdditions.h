// FileManager(RWAdditions): folder tests and file names that do not collide.
#pragma once

#include <string>

class FileManagerRWAdditions {
 public:
  // Something exists at the path and is a folder.
  static bool isDirectoryPath(const std::string& path);
  // The name itself when no file of that name is in the folder, else the
  // first free "<stem> <n>.<extension>" for n = 1, 2, ... ("name 1." for a
  // name without an extension).
  static std::string nonCollidingNameForFileName(const std::string& fileName, const std::string& folder);
  // False before OS 5; else whether the platform's file manager counts the
  // URL (a path or a "file:" URL) as an item of the cloud document container.
  static bool versionAwareIsUbiquitousItemAtURL(const std::string& url);
};
