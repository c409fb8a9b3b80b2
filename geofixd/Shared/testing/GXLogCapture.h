// GXLogCapture: reads the records a test provokes. The logger's compatibility
// mode sends every record to standard error, which the capture collects from
// construction until text() (or its end).
//
//   GXLogCapture log;
//   store.get("missing", value, 3);
//   EXPECT_THAT(log.text(), HasSubstr("out of range"));
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "geofixd/Shared/GXLogInterface.h"

class GXLogCapture {
 public:
  GXLogCapture() {
    // At every capture: a test before this one may have reset the logger.
    GXLogEnableStandardError(nullptr);
    ::testing::internal::CaptureStderr();
  }
  ~GXLogCapture() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
  }
  GXLogCapture(const GXLogCapture&) = delete;
  GXLogCapture& operator=(const GXLogCapture&) = delete;

  std::string text() {
    GXLogFlush();
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};
