// Bundle(BWAdditions): names in the application's reverse-domain space.
#pragma once

#include <string>

class BundleBWAdditions {
 public:
  // The main bundle's identifier, then "." and the suffix.
  static std::string appendToBundleIdentifier(const std::string& suffix);
};
