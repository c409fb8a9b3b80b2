// plat::MetricsCollector: the platform's metrics collector, as one connection
// of a component (the high 16 bits of its metric identifiers).
//
// Linux has no such collector; this one keeps what is submitted in a file:
// each submission is appended to <cache dir>/metrics/submissions.pb as one
// length-delimited entry (field 1) of a MetricLog message:
//
//   message MetricLog { repeated Record records = 1; }
//   message Record {
//     uint32 identifier   = 1;
//     uint64 milliseconds = 2;                  // the metric time, since 1970
//     <the identifier's message> = 100 + (identifier & 0xFFFF);
//   }
//
// so that `protoc --decode=<package>.MetricLog <the component's .proto>`
// reads the whole file; the component's .proto names the message field of
// each identifier. When a write leaves the file at 4 MiB or more, it is
// renamed to "submissions.pb.1" (replacing an older one) and the next
// submission begins a new file. A sink found at open() with bytes after its
// last whole entry (a write torn by a power loss, bytes of no MetricLog) is
// cut back to its whole entries (droppedFromSink() says what went), so that
// the entries appended next can be read. Each entry is written with one write(2)
// under the collector's lock, so entries from many threads never interleave;
// one that a full disk cuts short is taken back and the submission fails.
//
// Queries: the system-wide notification kQueryNotification, posted with a
// metric identifier as its state word (`gx-notify set <name> <id>` then
// `gx-notify post <name>`), asks the collector for that metric. The callback
// registered for the identifier runs on the collector's own serial queue
// ("plat.metrics.query"), one query at a time; a query for an identifier of
// another component or without a callback is dropped. Posts coalesce (see
// plat::SystemNotificationCenter): post again only after a query was served.
// The notification is observed on the main run loop, from the first
// registration until the collector is destroyed; no callback runs after the
// destructor returns on the main thread.
//
// Thread-safe: newContainer, submit and registerQuery may be called from any
// thread at once.
//
//   auto collector = plat::MetricsCollector::open(0x000A, cacheDirectory);
//   auto container = (*collector)->newContainer(0xA0001);
//   (*container)->store(message.SerializeAsString(), ms).ignoreError();
//   if (!(*collector)->submit(**container).ok()) ...
//   (*collector)->registerQuery(0xA0001, [](uint32_t id) { ... }).ignoreError();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/metrics/MetricContainer.h"
#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat {

class MetricsCollector {
 public:
  static constexpr const char* kQueryNotification = "com.zarvo.geofixd.metrics.query";
  static constexpr uint64_t kRotateSize = 4ull * 1024 * 1024;
  static constexpr uint32_t kMessageFieldBase = 100;

  using QueryCallback = std::function<void(uint32_t identifier)>;

  // Makes <cacheDirectory>/metrics (mode 0700) when it is missing.
  static StatusOr<std::unique_ptr<MetricsCollector>> open(uint16_t component, const std::string& cacheDirectory);
  ~MetricsCollector();
  MetricsCollector(const MetricsCollector&) = delete;
  MetricsCollector& operator=(const MetricsCollector&) = delete;

  uint16_t component() const;
  // A container for `identifier`; kInvalidArgument for another component's.
  StatusOr<std::unique_ptr<MetricContainer>> newContainer(uint32_t identifier);
  // Appends the container's entry; kFailedPrecondition for a container
  // without a message or of another component, the errno status when the
  // file cannot be written.
  Status submit(const MetricContainer& container);
  // Replaces the identifier's callback; kInvalidArgument for another
  // component's identifier or an empty callback.
  Status registerQuery(uint32_t identifier, QueryCallback callback);

  // Milliseconds since 1970 now (the time a container gets when its
  // message carries none).
  static uint64_t currentTimestamp();
  // Empty, or what open() dropped from the sink it found: bytes after the
  // last whole entry (a torn write, bytes of no MetricLog), which would
  // have made every entry appended after them unreadable.
  const std::string& droppedFromSink() const;
  // The length of the whole MetricLog entries at the start of `bytes`.
  static size_t wholeEntriesLength(std::string_view bytes);

  // The file written and its rotated predecessor.
  const std::string& sinkPath() const;
  std::string rotatedPath() const { return sinkPath() + ".1"; }

  // One `records` entry of MetricLog, tag included.
  static std::string encodeRecord(uint32_t identifier, uint64_t milliseconds, std::string_view messageBytes);

 private:
  struct State;
  explicit MetricsCollector(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace plat
