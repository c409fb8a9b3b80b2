// AlertFixture: what the alert tests of both back ends (answer files and
// desktop notifications) stand on: a platform root of their own, alerts shown
// with a main-loop source that records their answers, and the system log
// heard meanwhile. A back end's own fixture sets up its way of showing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alert/Alert.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::testing {

class AlertFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::syslog::setObserverForTesting([this](int, std::string_view text) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.emplace_back(text);
    });
  }
  void TearDown() override { plat::syslog::setObserverForTesting(nullptr); }

  // Shows an alert with a source on the main loop that records answers.
  std::shared_ptr<plat::alert::Alert> show(const plat::alert::Alert::Options& options) {
    auto alert = plat::alert::Alert::create(options);
    if (!alert) return nullptr;
    source_ = alert->createRunLoopSource(
        [this](plat::alert::Alert&, unsigned long flags) { answers_.push_back(flags); });
    plat::RunLoop::main().addSource(source_);
    return alert;
  }

  bool logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex_);
    for (const auto& line : log_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  void forgetLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.clear();
  }

  ScopedPlatformRoot root_;
  std::shared_ptr<plat::RunLoopSource> source_;
  std::vector<unsigned long> answers_;

 private:
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace plat::testing
