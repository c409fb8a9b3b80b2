// Test helpers of location streaming: what a piece of test code logs, read
// back from a log file of the test's own (JSON records go only there), and
// the JSON records of the category "Stream" in it.
//
//   const std::string text = fileLog([&] { streamer->stopLocation(); });
//   EXPECT_EQ(streamRecords(text, "Shut down location").size(), 1u);
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/json/Json.h"
#include "platform/value/Value.h"

// What `body` logs, text lines and JSON records alike.
inline std::string fileLog(const std::function<void()>& body) {
  std::string text;
  {
    GXLogFileCapture log(GXDaemonCache::getCacheDirectory() + "stream-records.log");
    body();
    text = log.text();
  }
  // The capture reset the logger: give the standard-error records back to
  // the tests that read them.
  GXLogEnableStandardError(nullptr);
  return text;
}

// The JSON records of the category "Stream" with the message `msg`.
inline std::vector<plat::ValueRef> streamRecords(const std::string& text, const std::string& msg) {
  std::vector<plat::ValueRef> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;
    plat::ValueRef r = plat::json::parse(line).valueOr(nullptr);
    if (r && r->entry("_cat") && r->entry("_cat")->str() == "Stream" && r->entry("_msg") &&
        r->entry("_msg")->str() == msg)
      out.push_back(r);
  }
  return out;
}
