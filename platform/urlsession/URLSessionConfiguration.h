// plat::URLSessionConfiguration: how a URL session runs its tasks.
//
// A foreground configuration has no identifier; a background one is named by
// its identifier. On this platform a background session is a second set of
// kept-alive connections in the process (no session outlives its process);
// its "all events delivered" call comes when its tasks have ended after a
// wake-up (URLSession::notifyWhenEventsDelivered).
//
// Cellular access, discretionary scheduling, launch events and pipelining
// are kept for the owner to read; nothing here acts on them. No response is
// ever cached, whatever the cache policy.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct URLSessionConfiguration {
  enum class CachePolicy { kUseProtocolCachePolicy, kReloadIgnoringLocalCacheData };

  static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
  static URLSessionConfiguration backgroundSessionConfiguration(std::string identifier) {
    URLSessionConfiguration c;
    c.identifier = std::move(identifier);
    return c;
  }
  bool isBackground() const { return !identifier.empty(); }

  std::string identifier;
  bool allowsCellularAccess = true;
  bool discretionary = false;
  bool sessionSendsLaunchEvents = false;
  bool HTTPShouldUsePipelining = false;
  CachePolicy requestCachePolicy = CachePolicy::kUseProtocolCachePolicy;
  // Seconds a request may go without a byte arriving; 0 or less (or beyond
  // the clock's horizon, see Clock::deadlineAfter): no limit.
  double timeoutIntervalForRequest = 60;
  // Seconds a task may take in all (redirects and retries included); no
  // limit as above.
  double timeoutIntervalForResource = 7 * 24 * 3600;
  // Bytes one answer's body may write to the download file; 0: no limit.
  // A longer answer ends the task with kResourceExhausted.
  uint64_t maximumBodyBytes = 0;
};

}  // namespace plat
