// GXDaemonPortServer: the dispatchers and routine tables of the daemon's
// numbered-routine ports.
//
// A dispatcher gets one request as the port's server loop delivered it
// (plat::ipc::SeqpacketPort: size field checked, out-of-line blocks copied
// into daemon memory, trailer written by the server from the peer's pinned
// credentials) and fills the reply buffer: header (bits AND 0x1F, size,
// remote port, local port 0, id + 100), data-representation record, return
// code, and the out-values of a routine that succeeded. Requests are checked
// against their routine's table entry before anything is read from them:
// a request that fails a check never reaches its routine and gets -303
// (identifier outside the table), -304 (bad size, complex bit, descriptor
// count or string), -300 (out-of-line descriptor type or size) or -309
// (trailer).
//
// Tables are constant; dispatchers and unpackers keep no state and may run
// on several ports' threads at once. Routines run on the calling thread and
// reach services only through their silos.
//
//   plat::ipc::SeqpacketPort::Options o;
//   o.maxRequestSize = kGXDaemonPortMaxRequestSize;
//   o.maxReplySize = kGXDaemonPortMaxReplySize;
//   auto port = plat::ipc::SeqpacketPort::create("com.zarvo.geofixd.synchronous", o,
//       [](auto& rq, auto& rp) { return GXDaemonPortServer(rq, rp); }, onError);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Simulation/GXSenderIdentity.h"

namespace plat::ipc {
struct PortRequest;
struct PortReply;
}  // namespace plat::ipc

// Return codes of the request checks.
constexpr int32_t kGXPortTypeError = -300;
constexpr int32_t kGXPortBadRoutineId = -303;
constexpr int32_t kGXPortBadArguments = -304;
constexpr int32_t kGXPortTrailerError = -309;
// A routine that refused or failed.
constexpr int32_t kGXPortRoutineFailed = 5;

constexpr int32_t kGXDaemonPortFirstId = 1846873;
constexpr int32_t kGXDaemonPortRoutineCount = 44;
constexpr uint32_t kGXDaemonPortMaxRequestSize = 2104;
constexpr uint32_t kGXDaemonPortMaxReplySize = 1068;
constexpr int32_t kGXSimulationPortFirstId = 854683;
constexpr int32_t kGXSimulationPortRoutineCount = 20;
constexpr uint32_t kGXSimulationPortMaxRequestSize = 1064;
constexpr uint32_t kGXSimulationPortMaxReplySize = 36;
constexpr int32_t kGXUnattachedPortId = 183319414;
constexpr uint32_t kGXUnattachedPortMaxReplySize = 36;

// The sender's audit token: the words the server wrote into the trailer
// and the peer the port pinned at accept.
using GXPortAuditToken = GXSenderToken;

// What a routine is called with. Fixed arguments are read from `request`
// at their offsets (GXDaemonPortCall::read); out-values are written into
// `reply` at theirs.
struct GXDaemonPortCall {
  uint32_t serverPort = 0;
  const uint8_t* request = nullptr;
  uint32_t requestSize = 0;
  // String arguments: NUL-terminated inside the request.
  const char* strings[2] = {nullptr, nullptr};
  uint32_t stringCounts[2] = {0, 0};
  // The value after the strings (int32, bool slot or uint64), or null.
  const uint8_t* tail = nullptr;
  // The out-of-line block of a complex request, in daemon memory, valid
  // during the call only.
  const uint8_t* block = nullptr;
  uint32_t blockLength = 0;
  uint8_t* reply = nullptr;
  // A routine with an out-of-line result stores it here.
  std::shared_ptr<const std::vector<uint8_t>>* outBlock = nullptr;
  // Null for routines that take no token.
  const GXPortAuditToken* token = nullptr;
  // The connection's pinned peer, for every routine (null in tests that
  // call the dispatcher without a connection).
  const plat::ipc::PeerCredentials* peer = nullptr;

  template <typename T>
  T read(uint32_t offset) const;
};

using GXDaemonPortRoutine = int32_t (*)(const GXDaemonPortCall& call);
using GXPortUnpacker = void (*)(plat::ipc::PortRequest& request, plat::ipc::PortReply& reply);

enum class GXPortRequestShape {
  kFixed,           // exact size
  kOneString,       // 40 + r(count)
  kTwoStrings,      // 48 + r(c1) + r(c2) + tail
  kComplexFixed,    // one out-of-line block, exact size, count word at 52
  kComplexKeyed,    // one out-of-line block, a key string, the count after it
};

enum class GXPortReplyShape { kPlain, kComplex, kString };

struct GXPortRoutineEntry {
  const char* name;
  GXPortRequestShape shape;
  uint32_t requestSize;  // kFixed and kComplexFixed only
  uint32_t tailSize;     // kTwoStrings only: 0, 4 or 8
  bool token;
  uint32_t replySize;    // after success
  GXPortReplyShape replyShape;
  GXDaemonPortRoutine routine;
};

bool GXDaemonPortServer(plat::ipc::PortRequest& request, plat::ipc::PortReply& reply);
GXPortUnpacker GXDaemonPortRoutineLookup(const plat::ipc::PortRequest& request);
// The simulation port's table: ids kGXSimulationPortFirstId + 0 to 19.
bool GXSimulationPortServer(plat::ipc::PortRequest& request, plat::ipc::PortReply& reply);
GXPortUnpacker GXSimulationPortRoutineLookup(const plat::ipc::PortRequest& request);
bool GXUnattachedPortServer(plat::ipc::PortRequest& request, plat::ipc::PortReply& reply);
GXPortUnpacker GXUnattachedPortRoutineLookup(const plat::ipc::PortRequest& request);

// The daemon table, indexed by id - kGXDaemonPortFirstId.
const GXPortRoutineEntry& GXDaemonPortRoutineEntry(int index);

template <typename T>
T GXDaemonPortCall::read(uint32_t offset) const {
  T value{};
  if (request && offset + sizeof(T) <= requestSize) __builtin_memcpy(&value, request + offset, sizeof(T));
  return value;
}
