// GXLogFileCapture: the text and JSON records a test provokes, read back from
// a log file of the test's own (JSON records go only to the log file). The
// logger is reset when the capture ends.
//
//   GXLogFileCapture log(root.root() + "/test.log");
//   service.lookup(...);
//   EXPECT_THAT(log.text(), HasSubstr("\"_msg\":\"Mac address found in QLS database.\""));
//
// Or, for the records of one piece of test code:
//
//   const std::string text = logFileText([&] { streamer->stopLocation(); });
//   EXPECT_EQ(jsonRecords(text, "Stream", "Shut down location").size(), 1u);
#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "platform/json/Json.h"
#include "platform/value/Value.h"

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

// What `body` logs, text lines and JSON records alike, from a log file of the
// test's own in the daemon's cache folder. The capture resets the logger, so
// the standard-error records go back on for the tests that read them.
inline std::string logFileText(const std::function<void()>& body) {
  std::string text;
  {
    GXLogFileCapture log(GXDaemonCache::getCacheDirectory() + "test-records.log");
    body();
    text = log.text();
  }
  GXLogEnableStandardError(nullptr);
  return text;
}

// The JSON records of `text` of the category `category`, in order; with
// `msg`, only those with that message.
inline std::vector<plat::ValueRef> jsonRecords(const std::string& text, const std::string& category,
                                               const std::string& msg = {}) {
  std::vector<plat::ValueRef> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;
    plat::ValueRef r = plat::json::parse(line).valueOr(nullptr);
    if (!r || !r->entry("_cat") || r->entry("_cat")->str() != category) continue;
    if (!msg.empty() && !(r->entry("_msg") && r->entry("_msg")->str() == msg)) continue;
    out.push_back(r);
  }
  return out;
}
