// GXLogFileCapture: the text and JSON records a test provokes, read back from
// a log file of the test's own (JSON records go only to the log file). The
// logger is reset when the capture ends.
//
//   GXLogFileCapture log(root.root() + "/test.log");
//   service.lookup(...);
//   EXPECT_THAT(log.text(), HasSubstr("\"_msg\":\"Mac address found in QLS database.\""));
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"

class GXLogFileCapture {
 public:
  explicit GXLogFileCapture(std::string path, int level = kGXLogVerbose) : path_(std::move(path)) {
    std::remove(path_.c_str());
    GXLog::instance()->resetForTesting();
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    settings->defaults().set("LogFileLevel", level);
    settings->defaults().set("LogFile", path_);
    GXLog::instance()->setSettings(settings);
  }
  ~GXLogFileCapture() { GXLog::instance()->resetForTesting(); }
  GXLogFileCapture(const GXLogFileCapture&) = delete;
  GXLogFileCapture& operator=(const GXLogFileCapture&) = delete;

  std::string text() const {
    GXLog::instance()->flush();
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};
