// GXErrorNoticeCapture: switches the logger's error notices on ("ShowError"
// and "LogShowUI") for its life and collects the user notices raised
// meanwhile as (title, text) pairs. At its end the logger is reset.
//
//   GXErrorNoticeCapture notices;
//   GXLOG_ERROR("disk full\n");
//   EXPECT_EQ(notices.texts("Location ERROR"), std::vector<std::string>{"disk full\n"});
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/notice/UserNotice.h"

class GXErrorNoticeCapture {
 public:
  GXErrorNoticeCapture() {
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    settings->defaults().set("ShowError", true);
    settings->defaults().set("LogShowUI", true);
    GXLog::instance()->setSettings(settings);
    plat::notice::setObserverForTesting([this](int, std::string_view title, std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.emplace_back(std::string(title), std::string(text));
    });
  }
  ~GXErrorNoticeCapture() {
    plat::notice::setObserverForTesting(nullptr);
    GXLog::instance()->resetForTesting();
  }
  GXErrorNoticeCapture(const GXErrorNoticeCapture&) = delete;
  GXErrorNoticeCapture& operator=(const GXErrorNoticeCapture&) = delete;

  // The texts of the notices with this title so far, in the order raised.
  std::vector<std::string> texts(const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [t, text] : notices_)
      if (t == title) out.push_back(text);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> notices_;
};
