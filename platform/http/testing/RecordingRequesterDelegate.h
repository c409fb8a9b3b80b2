// RecordingRequesterDelegate: a requester delegate for tests that records
// the events it hears ("response", "finish", "fail") and the last error.
// Called on the requester's queue, read from the test's thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/http/ProtobufRequester.h"

namespace plat::testing {

struct RecordingRequesterDelegate : ProtobufRequesterDelegate {
  std::mutex mutex;
  std::vector<std::string> events;
  ProtobufRequesterError error;

  void requesterDidReceiveResponse(ProtobufRequester&, ProtobufRequest&) override { add("response"); }
  void requesterDidFinish(ProtobufRequester&) override { add("finish"); }
  void requesterDidFail(ProtobufRequester&, const ProtobufRequesterError& e) override {
    std::lock_guard<std::mutex> lock(mutex);
    error = e;
    events.push_back("fail");
  }
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  // True once the exchange has finished or failed.
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return !events.empty() && (events.back() == "finish" || events.back() == "fail");
  }
};

}  // namespace plat::testing
