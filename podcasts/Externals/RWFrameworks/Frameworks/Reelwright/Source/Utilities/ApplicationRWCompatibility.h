// Application(RWCompatibility): the in-house library's standard folders
// of the application: its own caches and documents folders in the user
// domain (the last folder the platform's search gives, as a path without a
// trailing separator; empty when the platform gives none). Asked afresh on
// every call.
#pragma once

#include <string>

class ApplicationRWCompatibility {
 public:
  static std::string applicationCacheDirectory();
  static std::string applicationDocumentsDirectory();
  // The application's own tmp folder (not the system's shared one).
  static std::string applicationTemporaryDirectory();
};
