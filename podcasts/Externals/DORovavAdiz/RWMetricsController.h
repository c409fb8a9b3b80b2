// RWMetricsController: where the application's metrics go.
//
// The in-house metrics service is not part of this repository; our controller
// writes each metric as one JSON line to
//   <application caches>/Metrics/<topic>.jsonl
// with the fields "topic", "time" (seconds since 1970, fractional), "kind"
// ("timer-start", "timer-end", "user-action", "event") and the metric's own fields
// (a date among them as its seconds since 2001).
// Lines are appended whole under a lock; thread-safe. Once the file reaches
// kRotateBytes it becomes "<topic>.jsonl.1" (replacing the one before), so
// what a device keeps stays bounded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/value/Value.h"

class RWMetricsController {
 public:
  static constexpr uint64_t kRotateBytes = 4ull * 1024 * 1024;

  explicit RWMetricsController(std::string topic);

  const std::string& topic() const { return topic_; }
  // The file lines go to; empty when the caches folder is not usable.
  std::string path() const;

  // Adds "topic" and "time" to `fields` (a dictionary) and appends the line.
  void record(const std::string& kind, const plat::ValueRef& fields);

 private:
  std::string topic_;
  mutable std::mutex mutex_;
};
