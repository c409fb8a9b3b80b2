// PlatformRootEnvironment: one fresh root folder for a test file's tests, for
// code that reads its platform files once per process (settings singletons,
// vended services). The root exists from the environment's SetUp to its
// TearDown, where it is removed and PLATFORM_ROOT restored. With
// `currentUserIsMobile` the current account also stands in for the mobile
// user. prepare() runs right after the root is made, to lay out files.
//
//   [[maybe_unused]] ::testing::Environment* const kRoot =
//       PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>

#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::testing {

class PlatformRootEnvironment : public ::testing::Environment {
 public:
  explicit PlatformRootEnvironment(bool currentUserIsMobile = false) : currentUserIsMobile_(currentUserIsMobile) {}

  void SetUp() override {
    root_.emplace();
    if (currentUserIsMobile_) setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
    prepare();
  }
  void TearDown() override { root_.reset(); }

 protected:
  virtual void prepare() {}

 private:
  const bool currentUserIsMobile_;
  std::optional<ScopedPlatformRoot> root_;
};

}  // namespace plat::testing
