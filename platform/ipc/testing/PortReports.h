// PortReports: what a test's SeqpacketPort tells its error handler, and the
// asking again that a large reply may need. A reply is one datagram, one
// block of kernel memory that a busy machine may lack for a while; the port
// then answers with the error reply and reports why, and a client asks again.
//
//   plat::testing::PortReports reports;  // outlives the port
//   auto port = SeqpacketPort::create(name, options, dispatcher, reports.handler());
//   const size_t n = reports.askWhileMemoryIsShort([&] { return oneExchange(); });
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ipc/SeqpacketPort.h"
#include "platform/testing/Eventually.h"

namespace plat::testing {

class PortReports {
 public:
  ipc::SeqpacketPort::ErrorHandler handler() {
    return [this](const std::string& why) {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(why);
    };
  }

  // Calls `ask` (one request; the length of its reply) again while its reply
  // is the error reply the port gave for want of kernel memory, 16 times at
  // most; the last reply's length.
  template <typename Ask>
  size_t askWhileMemoryIsShort(Ask&& ask) {
    for (int tries = 1;; ++tries) {
      const size_t n = ask();
      if (n != ipc::kPortErrorReplySize || tries == kTries) return n;
      // Each error reply follows one report, which reaches the handler later.
      std::string why;
      if (!eventually([&] { return next(why); })) return n;
      if (why.find("the kernel memory free for one datagram") == std::string::npos) return n;
    }
  }

 private:
  static constexpr int kTries = 16;
  bool next(std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (heard_ >= reports_.size()) return false;
    why = reports_[heard_++];
    return true;
  }
  std::mutex mutex_;
  std::vector<std::string> reports_;
  size_t heard_ = 0;
};

}  // namespace plat::testing
