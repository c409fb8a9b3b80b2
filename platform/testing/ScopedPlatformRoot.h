// ScopedPlatformRoot: a fresh, empty root folder for one test. It points
// PLATFORM_ROOT at a new temporary folder for its lifetime, then restores the
// previous value and removes the folder with everything in it.
//
//   plat::testing::ScopedPlatformRoot root;
//   writeFile(root.path("/var/mobile/Library/Preferences/x.plist"), ...);
//
// A test that runs a step as another user makes it kReachableByOtherUsers:
// the root then lies in a folder every user may search (sharedTempPattern),
// not in TMPDIR, which may be private. The root itself is still 0700.
//
// The folder's name carries the process id: a root that outlived its process
// (a death test's child, a crashed test, one a time-out killed) is removed by
// the next root made or removed beside it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/testing/TempPattern.h"

namespace plat::testing {

class ScopedPlatformRoot {
 public:
  enum Place { kInTmpdir, kReachableByOtherUsers };

  explicit ScopedPlatformRoot(Place place = kInTmpdir) {
    if (const char* old = std::getenv("PLATFORM_ROOT")) previous_ = old;
    const std::string name = kPrefix + std::to_string(::getpid()) + ".XXXXXX";
    std::string pattern = place == kReachableByOtherUsers
                              ? sharedTempPattern(name)
                              : (std::filesystem::temp_directory_path() / name).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    removeFoldersOfEndedProcesses(std::filesystem::path(root_).parent_path(), kPrefix);
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  ~ScopedPlatformRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    removeFoldersOfEndedProcesses(std::filesystem::path(root_).parent_path(), kPrefix);
    if (previous_) {
      setenv("PLATFORM_ROOT", previous_->c_str(), 1);
    } else {
      unsetenv("PLATFORM_ROOT");
    }
  }
  ScopedPlatformRoot(const ScopedPlatformRoot&) = delete;
  ScopedPlatformRoot& operator=(const ScopedPlatformRoot&) = delete;

  // The root folder itself (no trailing slash).
  const std::string& root() const { return root_; }
  // A platform path placed under the root ("/var/mobile" → "<root>/var/mobile").
  std::string path(std::string_view platformPath) const {
    std::string p = root_;
    if (platformPath.empty() || platformPath.front() != '/') p += '/';
    p += platformPath;
    return p;
  }

 private:
  static constexpr const char* kPrefix = "platform_root.";
  std::string root_;
  std::optional<std::string> previous_;
};

}  // namespace plat::testing
