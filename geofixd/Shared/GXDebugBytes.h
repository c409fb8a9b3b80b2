// GXDebugBytes: named byte and request counters for debugging network use
// (a tile set's downloads, a server connection).
//
// Contract: the object is its own recursive lock. Owners update the public
// counters themselves, each update under that lock; clear() and log() take it
// too, so the counters may be shared between the owner's threads and the one
// that logs them. The three records go to category "Generic" at STATUS.
//
//   GXDebugBytes bytes("QLS");
//   { GXMutexGuard guard(bytes); GXDebugBytes::add(bytes.bytesSent, n); ++bytes.requestsSent; }
//   bytes.log("sendRequest", reachability);
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXDebugBytes : public BasicMutex {
 public:
  explicit GXDebugBytes(const char* name);

  // Sets the four counters to 0.
  void clear();
  // Adds to a counter; past its 32 bits it wraps, as a counter of a
  // long-lived daemon will.
  static void add(int32_t& counter, uint64_t amount) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
  }
  // Logs the counters with `message` and the reachability; does not reset them.
  void log(const std::string& message, GXDaemonStatus_Type::Reachability reachability);

  std::string name;
  int32_t bytesSent = 0;          // "s": payload bytes sent
  int32_t bytesReceived = 0;      // "r": payload bytes received
  int32_t requestsSent = 0;       // "t": requests sent
  int32_t responsesReceived = 0;  // "ts": responses received
};
