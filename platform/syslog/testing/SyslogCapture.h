// SyslogCapture: what the process writes to the system log while a test runs,
// as (priority, text) pairs, in order.
//
//   plat::syslog::SyslogCapture syslog;
//   service.scan();
//   EXPECT_EQ(syslog.lines(), want);
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/syslog/Syslog.h"

namespace plat::syslog {

class SyslogCapture {
 public:
  using Line = std::pair<int, std::string>;

  SyslogCapture() : heard_(std::make_shared<Heard>()) {
    setObserverForTesting([heard = heard_](int priority, std::string_view text) {
      std::lock_guard<std::mutex> guard(heard->lock);
      heard->lines.emplace_back(priority, std::string(text));
    });
  }
  ~SyslogCapture() { stop(); }
  SyslogCapture(const SyslogCapture&) = delete;
  SyslogCapture& operator=(const SyslogCapture&) = delete;

  // Ends the capture early; what was heard stays readable.
  void stop() { setObserverForTesting(nullptr); }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> guard(heard_->lock);
    return heard_->lines;
  }

 private:
  // Shared with the observer: a write already under way on another thread
  // may still reach it after the observer is replaced.
  struct Heard {
    std::mutex lock;
    std::vector<Line> lines;
  };
  std::shared_ptr<Heard> heard_;
};

}  // namespace plat::syslog
