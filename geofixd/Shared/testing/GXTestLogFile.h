// GXTestLogFile: a fresh root folder for one test (with the current account
// as the mobile user) and the daemon logger writing records up to `level` to
// a file under it. On destruction the logger is reset, then the root removed.
//
//   GXTestLogFile logFile(kGXLogStatus, "logs/test.log");
//   GXLOG_ERROR("bad %d", 3);
//   EXPECT_NE(logFile.text().find("bad 3"), std::string::npos);
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "platform/testing/ScopedPlatformRoot.h"

class GXTestLogFile {
 public:
  explicit GXTestLogFile(int level = 2, const std::string& relativePath = "test.log")
      : path_(root_.root() + "/" + relativePath) {
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
    GXLog::instance()->resetForTesting();
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    settings->defaults().set("LogFileLevel", level);
    settings->defaults().set("LogFile", path_);
    GXLog::instance()->setSettings(settings);
  }
  ~GXTestLogFile() { GXLog::instance()->resetForTesting(); }
  GXTestLogFile(const GXTestLogFile&) = delete;
  GXTestLogFile& operator=(const GXTestLogFile&) = delete;

  const std::string& root() const { return root_.root(); }
  const std::string& path() const { return path_; }

  // The whole file, after pending records are written.
  std::string text() const {
    GXLog::instance()->flush();
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> lines() const {
    GXLog::instance()->flush();
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  plat::testing::ScopedPlatformRoot root_;
  const std::string path_;
};
