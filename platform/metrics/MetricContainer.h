// plat::MetricContainer: one metric on its way to the collector: the metric's
// identifier, and after store() the encoded message and its time.
//
// Made by MetricsCollector::newContainer for an identifier of the collector's
// component; store() takes a copy of the message bytes (the caller may free
// its message at once); MetricsCollector::submit hands it over. A container is
// submitted once; it is not shared between threads while it is filled.
//
//   auto container = collector->newContainer(0xA0001);
//   if (container.ok() && (*container)->store(bytes, ms).ok()) collector->submit(**container);
#pragma once

#include <cstdint>
#include <string>

#include "platform/status/Status.h"

namespace plat {

class MetricContainer {
 public:
  explicit MetricContainer(uint32_t identifier) : identifier_(identifier) {}

  uint32_t identifier() const { return identifier_; }
  // The message in its wire form (a protobuf message of the identifier's
  // type) and its time in milliseconds since 1970. A second store replaces
  // the first.
  Status store(std::string messageBytes, uint64_t milliseconds);

  bool hasMessage() const { return stored_; }
  const std::string& messageBytes() const { return message_; }
  uint64_t milliseconds() const { return milliseconds_; }

 private:
  uint32_t identifier_;
  bool stored_ = false;
  std::string message_;
  uint64_t milliseconds_ = 0;
};

}  // namespace plat
