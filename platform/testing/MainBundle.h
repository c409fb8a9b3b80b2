// makeMainBundle: a bundle folder of this test process in the temporary
// folder, with an Info.plist naming `identifier`, set as the main bundle
// (PLATFORM_MAIN_BUNDLE). The folder is the process's own: the tests of one
// suite run side by side as processes, and one rewriting the Info.plist
// while another reads it leaves the reader's bundle without an identifier.
//
//   const std::filesystem::path bundle = plat::testing::makeMainBundle("rwloc");
//   std::ofstream(bundle / "Resources" / "Localizable.plist") << ...;
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/TempPattern.h"

namespace plat::testing {

inline std::filesystem::path makeMainBundle(const std::string& name, const std::string& identifier = "com.zarvo.test") {
  const std::filesystem::path bundle =
      std::filesystem::path(tempPattern(name + "-" + std::to_string(::getpid()))) / "test.app";
  std::filesystem::create_directories(bundle / "Resources");
  std::ofstream(bundle / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<plist version=\"1.0\"><dict><key>BundleIdentifier</key><string>"
                                       << identifier << "</string></dict></plist>";
  ::setenv("PLATFORM_MAIN_BUNDLE", bundle.c_str(), 1);
  return bundle;
}

}  // namespace plat::testing
