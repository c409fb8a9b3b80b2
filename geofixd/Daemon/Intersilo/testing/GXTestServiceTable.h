// GXTestServiceTable: a test program's table of the service classes it vends
// by name, registered before its first test runs (tests that need the
// daemon's own services call GXDaemonServices::registerClasses() in theirs).
//
//   [[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(
//       new GXTestServiceTable([] { GXIntersiloServiceClass::registerClass<GXEchoAdapter>("GXEchoAdapter"); }));
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

class GXTestServiceTable : public ::testing::Environment {
 public:
  explicit GXTestServiceTable(std::function<void()> registerClasses) : registerClasses_(std::move(registerClasses)) {}
  void SetUp() override { registerClasses_(); }

 private:
  std::function<void()> registerClasses_;
};
