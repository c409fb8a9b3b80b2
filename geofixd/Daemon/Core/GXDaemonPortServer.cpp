#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

#include <array>
#include <cstring>
#include <utility>

#include "geofixd/Daemon/Core/GXDaemonAuthorizationRoutines.h"
#include "geofixd/Daemon/Core/GXDaemonLocationRoutines.h"
#include "geofixd/Daemon/Core/GXDaemonMotionRoutines.h"
#include "geofixd/Daemon/Core/GXDaemonPortRoutines.h"
#include "geofixd/Daemon/Core/GXDaemonSettingsRoutines.h"
#include "geofixd/Daemon/Core/GXSimulationDaemonRoutines.h"
#include "platform/ipc/SeqpacketPort.h"

namespace {

using plat::ipc::PortReply;
using plat::ipc::PortRequest;

constexpr uint32_t kComplexBit = 0x80000000u;
constexpr uint32_t kPlainReplySize = 36;
constexpr uint32_t kComplexReplySize = 56;
constexpr uint32_t kMaxStringCount = 1024;
constexpr uint8_t kNdrRecord[8] = {0, 0, 0, 0, 1, 0, 0, 0};
constexpr uint8_t kOutOfLineType = 1;

uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

uint32_t load32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
void store32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}
void store64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  if (at + 8 <= b.size()) std::memcpy(b.data() + at, &v, 8);
}
uint64_t load64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  if (at + 8 <= b.size()) std::memcpy(&v, b.data() + at, 8);
  return v;
}

void setReturnCode(PortReply& reply, int32_t code) {
  std::memcpy(reply.bytes.data() + 24, kNdrRecord, sizeof kNdrRecord);
  store32(reply.bytes, 32, static_cast<uint32_t>(code));
}

// The request's size as delivered; never past the buffer we hold.
uint32_t requestSize(const PortRequest& request) {
  const uint32_t size = load32(request.bytes, 4);
  return size <= request.bytes.size() ? size : 0;
}

bool hasNul(const std::vector<uint8_t>& b, size_t at, size_t length) {
  if (at > b.size()) return false;
  length = std::min(length, b.size() - at);
  return std::memchr(b.data() + at, 0, length) != nullptr;
}

// The trailer the server wrote after the message.
bool readTrailer(const PortRequest& request, uint32_t size, GXPortAuditToken& token) {
  const size_t at = round4(size);
  if (at + plat::ipc::kPortTrailerSize > request.bytes.size()) return false;
  if (load32(request.bytes, at) != 0 || load32(request.bytes, at + 4) < 32) return false;
  std::memcpy(token.val, request.bytes.data() + at + 20, sizeof token.val);
  return true;
}

// The daemon copy of the request's first out-of-line block, when the
// descriptor still points at it.
bool requestBlock(const PortRequest& request, uint32_t descriptorSize, const uint8_t*& block) {
  if (request.blocks.empty()) return false;
  const auto& copy = request.blocks.front();
  const auto expected = reinterpret_cast<uintptr_t>(copy.empty() ? nullptr : copy.data());
  if (load64(request.bytes, 28) != static_cast<uint64_t>(expected) || copy.size() != descriptorSize) return false;
  block = copy.empty() ? nullptr : copy.data();
  return true;
}

int32_t checkRequest(const GXPortRoutineEntry& entry, const PortRequest& request, uint32_t size,
                     GXDaemonPortCall& call) {
  const auto& b = request.bytes;
  const bool complex = (load32(b, 0) & kComplexBit) != 0;
  switch (entry.shape) {
    case GXPortRequestShape::kFixed:
      if (complex || size != entry.requestSize) return kGXPortBadArguments;
      return 0;

    case GXPortRequestShape::kOneString: {
      if (complex || size < 40 || size > 40 + kMaxStringCount) return kGXPortBadArguments;
      const uint32_t count = load32(b, 36);
      if (count > kMaxStringCount || count > size - 40 || size < round4(count) + 40) return kGXPortBadArguments;
      if (size != 40 + round4(count)) return kGXPortBadArguments;
      // The count includes the NUL: one only in the padding or beyond is none.
      if (!hasNul(b, 40, count)) return kGXPortBadArguments;
      call.strings[0] = reinterpret_cast<const char*>(b.data() + 40);
      call.stringCounts[0] = count;
      return 0;
    }

    case GXPortRequestShape::kTwoStrings: {
      const uint32_t fixed = 48 + entry.tailSize;
      if (complex || size < fixed || size > 2048 + fixed) return kGXPortBadArguments;
      const uint32_t c1 = load32(b, 36);
      if (c1 > kMaxStringCount || c1 > size - fixed || size < round4(c1) + fixed) return kGXPortBadArguments;
      const uint32_t r1 = round4(c1);
      const uint32_t c2 = load32(b, 44 + r1);
      if (c2 > kMaxStringCount || c2 > size - r1 - fixed || size - r1 != round4(c2) + fixed)
        return kGXPortBadArguments;
      if (!hasNul(b, 40, c1)) return kGXPortBadArguments;
      const uint32_t second = 48 + r1;
      if (!hasNul(b, second, c2)) return kGXPortBadArguments;
      call.strings[0] = reinterpret_cast<const char*>(b.data() + 40);
      call.stringCounts[0] = c1;
      call.strings[1] = reinterpret_cast<const char*>(b.data() + second);
      call.stringCounts[1] = c2;
      if (entry.tailSize) call.tail = b.data() + second + round4(c2);
      return 0;
    }

    case GXPortRequestShape::kComplexFixed: {
      if (!complex || load32(b, 24) != 1 || size != entry.requestSize) return kGXPortBadArguments;
      if (b[39] != kOutOfLineType) return kGXPortTypeError;
      const uint32_t descriptorSize = load32(b, 40);
      if (descriptorSize != load32(b, 52)) return kGXPortTypeError;
      if (!requestBlock(request, descriptorSize, call.block)) return kGXPortTypeError;
      call.blockLength = descriptorSize;
      return 0;
    }

    case GXPortRequestShape::kComplexKeyed: {
      if (!complex || load32(b, 24) != 1 || size < 64 || size - 64 > kMaxStringCount) return kGXPortBadArguments;
      if (b[39] != kOutOfLineType) return kGXPortTypeError;
      const uint32_t keyCount = load32(b, 56);
      if (keyCount > kMaxStringCount || keyCount > size - 64 || size != 64 + round4(keyCount))
        return kGXPortBadArguments;
      const uint32_t descriptorSize = load32(b, 40);
      if (descriptorSize != load32(b, 60 + round4(keyCount))) return kGXPortTypeError;
      // As for every string: the NUL lies within the count, not in the data
      // count word after the key (which would become part of it).
      if (!hasNul(b, 60, keyCount)) return kGXPortBadArguments;
      if (!requestBlock(request, descriptorSize, call.block)) return kGXPortTypeError;
      call.blockLength = descriptorSize;
      call.strings[0] = reinterpret_cast<const char*>(b.data() + 60);
      call.stringCounts[0] = keyCount;
      return 0;
    }
  }
  return kGXPortBadArguments;
}

void unpack(const GXPortRoutineEntry& entry, PortRequest& request, PortReply& reply) {
  const uint32_t size = requestSize(request);
  GXDaemonPortCall call;
  int32_t code = size >= plat::ipc::kPortHeaderSize ? checkRequest(entry, request, size, call) : kGXPortBadArguments;
  GXPortAuditToken token;
  if (code == 0 && entry.token && !readTrailer(request, size, token)) code = kGXPortTrailerError;
  token.peer = request.peer;
  if (code != 0) {
    // Rejected: the routine never runs and its block stays as it came.
    setReturnCode(reply, code);
    return;
  }
  call.serverPort = load32(request.bytes, 12);
  call.request = request.bytes.data();
  call.requestSize = size;
  call.reply = reply.bytes.data();
  call.token = entry.token ? &token : nullptr;
  call.peer = request.peer;

  std::shared_ptr<const std::vector<uint8_t>> outBlock;
  if (entry.replyShape == GXPortReplyShape::kComplex) {
    // Flags word: deallocate 0, copy option 1, type 1.
    reply.bytes[36] = 0;
    reply.bytes[37] = 1;
    reply.bytes[38] = 0;
    reply.bytes[39] = kOutOfLineType;
    store32(reply.bytes, 52, 0);
    call.outBlock = &outBlock;
  }

  code = entry.routine(call);

  if (entry.shape == GXPortRequestShape::kComplexFixed || entry.shape == GXPortRequestShape::kComplexKeyed) {
    // The routine never keeps the block.
    store64(request.bytes, 28, 0);
    store32(request.bytes, 40, 0);
    request.blocks.clear();
  }

  if (code != 0) {
    setReturnCode(reply, code);
    return;
  }
  switch (entry.replyShape) {
    case GXPortReplyShape::kPlain:
      setReturnCode(reply, 0);
      if (entry.replySize > kPlainReplySize) store32(reply.bytes, 4, entry.replySize);
      break;
    case GXPortReplyShape::kComplex: {
      const uint32_t length = outBlock ? static_cast<uint32_t>(outBlock->size()) : 0;
      const auto address = reinterpret_cast<uintptr_t>(outBlock && !outBlock->empty() ? outBlock->data() : nullptr);
      if (outBlock) reply.keepAlive.push_back(outBlock);
      store32(reply.bytes, 0, load32(reply.bytes, 0) | kComplexBit);
      store32(reply.bytes, 4, kComplexReplySize);
      store32(reply.bytes, 24, 1);
      store64(reply.bytes, 28, static_cast<uint64_t>(address));
      store32(reply.bytes, 40, length);
      std::memcpy(reply.bytes.data() + 44, kNdrRecord, sizeof kNdrRecord);
      store32(reply.bytes, 52, length);
      break;
    }
    case GXPortReplyShape::kString: {
      setReturnCode(reply, 0);
      auto* chars = reply.bytes.data() + 44;
      size_t length = strnlen(reinterpret_cast<const char*>(chars), 1023);
      chars[length] = 0;
      const uint32_t count = static_cast<uint32_t>(length + 1);
      store32(reply.bytes, 40, count);
      store32(reply.bytes, 4, 44 + round4(count));
      break;
    }
  }
}

using Shape = GXPortRequestShape;
using Reply = GXPortReplyShape;

constexpr std::array<GXPortRoutineEntry, kGXDaemonPortRoutineCount> kDaemonTable = {{
    {"_GXDaemonGetControlPlaneStatusReport", Shape::kFixed, 36, 0, true, 88, Reply::kPlain, &_GXDaemonGetControlPlaneStatusReport},
    {"_GXDaemonSetAuthorizationStatusByType", Shape::kTwoStrings, 0, 4, true, 36, Reply::kPlain, &_GXDaemonSetAuthorizationStatusByType},
    {"_GXDaemonSetAuthorizationStatus", Shape::kTwoStrings, 0, 4, true, 36, Reply::kPlain, &_GXDaemonSetAuthorizationStatus},
    {"_GXDaemonResetAllClients", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonResetAllClients},
    {"_GXDaemonGyroCalibrationDatabaseGetBiasFit", Shape::kFixed, 36, 0, false, 72, Reply::kPlain, &_GXDaemonGyroCalibrationDatabaseGetBiasFit},
    {"_GXDaemonGyroCalibrationDatabaseInsert", Shape::kFixed, 68, 0, false, 36, Reply::kPlain, &_GXDaemonGyroCalibrationDatabaseInsert},
    {"_GXDaemonGyroCalibrationDatabaseCopy", Shape::kOneString, 0, 0, false, 36, Reply::kPlain, &_GXDaemonGyroCalibrationDatabaseCopy},
    {"_GXDaemonGyroCalibrationDatabaseWipe", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonGyroCalibrationDatabaseWipe},
    {"_GXDaemonGyroCalibrationDatabaseGetNumTemperatures", Shape::kFixed, 24, 0, true, 40, Reply::kPlain, &_GXDaemonGyroCalibrationDatabaseGetNumTemperatures},
    {"_GXDaemonGyroCalibrationDatabaseSupportsMiniCalibration", Shape::kFixed, 24, 0, true, 40, Reply::kPlain, &_GXDaemonGyroCalibrationDatabaseSupportsMiniCalibration},
    {"_GXDaemonCompassDatabaseLookupBias", Shape::kFixed, 64, 0, false, 56, Reply::kPlain, &_GXDaemonCompassDatabaseLookupBias},
    {"_GXDaemonCompassDatabaseSetBias", Shape::kFixed, 76, 0, false, 36, Reply::kPlain, &_GXDaemonCompassDatabaseSetBias},
    {"_GXDaemonCompassDatabaseCopy", Shape::kOneString, 0, 0, false, 36, Reply::kPlain, &_GXDaemonCompassDatabaseCopy},
    {"_GXDaemonConfigure", Shape::kFixed, 52, 0, true, 36, Reply::kPlain, &_GXDaemonConfigure},
    {"_GXDaemonQuilletTimeSync", Shape::kFixed, 24, 0, false, 52, Reply::kPlain, &_GXDaemonQuilletTimeSync},
    {"_GXDaemonGetAppsUsingLocation", Shape::kFixed, 24, 0, true, 56, Reply::kComplex, &_GXDaemonGetAppsUsingLocation},
    {"_GXDaemonGetTechnologiesInUse", Shape::kFixed, 24, 0, true, 56, Reply::kComplex, &_GXDaemonGetTechnologiesInUse},
    {"_GXDaemonSetPrivateMode", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &_GXDaemonSetPrivateMode},
    {"_GXDaemonGetPrivateMode", Shape::kFixed, 24, 0, true, 40, Reply::kPlain, &_GXDaemonGetPrivateMode},
    {"_GXDaemonPingDaemon", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonPingDaemon},
    {"_GXDaemonSetLocationServicesEnabled", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &_GXDaemonSetLocationServicesEnabled},
    {"_GXDaemonGetLocationServicesState", Shape::kFixed, 24, 0, false, 40, Reply::kPlain, &_GXDaemonGetLocationServicesState},
    {"_GXDaemonSetGestureServiceEnabled", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &_GXDaemonSetGestureServiceEnabled},
    {"_GXDaemonGetGestureServiceEnabled", Shape::kFixed, 24, 0, false, 40, Reply::kPlain, &_GXDaemonGetGestureServiceEnabled},
    {"_GXDaemonGetAuthorizationStatus", Shape::kTwoStrings, 0, 0, true, 40, Reply::kPlain, &_GXDaemonGetAuthorizationStatus},
    {"_GXDaemonGetAuthorizationStatusForService", Shape::kTwoStrings, 0, 8, true, 40, Reply::kPlain, &_GXDaemonGetAuthorizationStatusForService},
    {"_GXDaemonPerformMigration", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonPerformMigration},
    {"_GXDaemonGetGpsTimeOffset", Shape::kFixed, 24, 0, true, 44, Reply::kPlain, &_GXDaemonGetGpsTimeOffset},
    {"_GXDaemonShutdownDaemon", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonShutdownDaemon},
    {"_GXDaemonDisplayStatistics", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonDisplayStatistics},
    {"_GXDaemonDumpLogs", Shape::kOneString, 0, 0, true, 36, Reply::kPlain, &_GXDaemonDumpLogs},
    {"_GXDaemonCopyLastLog", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &_GXDaemonCopyLastLog},
    {"_GXDaemonGetMonitoredRegions", Shape::kTwoStrings, 0, 0, true, 56, Reply::kComplex, &_GXDaemonGetMonitoredRegions},
    {"_GXDaemonGetLocation", Shape::kTwoStrings, 0, 4, true, 176, Reply::kPlain, &_GXDaemonGetLocation},
    {"_GXDaemonSetVodeduzuZefault", Shape::kComplexKeyed, 0, 0, true, 36, Reply::kPlain, &_GXDaemonSetVodeduzuZefault},
    {"_GXDaemonGetVodeduzuZefault", Shape::kOneString, 0, 0, true, 56, Reply::kComplex, &_GXDaemonGetVodeduzuZefault},
    {"_GXDaemonSetAutopauseState", Shape::kComplexFixed, 56, 0, true, 36, Reply::kPlain, &_GXDaemonSetAutopauseState},
    {"_GXDaemonGetStatusBarIconState", Shape::kFixed, 24, 0, true, 40, Reply::kPlain, &_GXDaemonGetStatusBarIconState},
    {"_GXDaemonSetStatusBarIconEnabledForEntityClass", Shape::kFixed, 40, 0, true, 36, Reply::kPlain, &_GXDaemonSetStatusBarIconEnabledForEntityClass},
    {"_GXDaemonGetStatusBarIconEnabledForEntityClass", Shape::kFixed, 36, 0, true, 40, Reply::kPlain, &_GXDaemonGetStatusBarIconEnabledForEntityClass},
    {"_GXDaemonSetMapMatchingRouteHint", Shape::kComplexFixed, 56, 0, true, 36, Reply::kPlain, &_GXDaemonSetMapMatchingRouteHint},
    {"_GXDaemonGetActivities", Shape::kFixed, 24, 0, true, 56, Reply::kComplex, &_GXDaemonGetActivities},
    {"_GXDaemonGetTimeZone", Shape::kFixed, 172, 0, true, 1068, Reply::kString, &_GXDaemonGetTimeZone},
    {"_GXDaemonStartStopAdvertisingBeacon", Shape::kComplexFixed, 60, 0, true, 40, Reply::kPlain, &_GXDaemonStartStopAdvertisingBeacon},
}};

constexpr std::array<GXPortRoutineEntry, kGXSimulationPortRoutineCount> kSimulationTable = {{
    {"GXSimulationDaemonSetLocationSimulationScenario", Shape::kOneString, 0, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetLocationSimulationScenario},
    {"GXSimulationDaemonSetLocationSimulationType", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetLocationSimulationType},
    {"GXSimulationDaemonSetIntermediateVodeduzuZistance", Shape::kFixed, 40, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetIntermediateVodeduzuZistance},
    {"GXSimulationDaemonSetLocationInterval", Shape::kFixed, 40, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetLocationInterval},
    {"GXSimulationDaemonSetLocationTravellingSpeed", Shape::kFixed, 40, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetLocationTravellingSpeed},
    {"GXSimulationDaemonSetLocationRepeatBehavior", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetLocationRepeatBehavior},
    {"GXSimulationDaemonClearSimulatedLocations", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonClearSimulatedLocations},
    {"GXSimulationDaemonAppendSimulatedLocations", Shape::kComplexFixed, 56, 0, true, 36, Reply::kPlain, &GXSimulationDaemonAppendSimulatedLocations},
    {"GXSimulationDaemonStartLocationSimulation", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonStartLocationSimulation},
    {"GXSimulationDaemonStopLocationSimulation", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonStopLocationSimulation},
    {"GXSimulationDaemonClearSimulatedCells", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonClearSimulatedCells},
    {"GXSimulationDaemonAppendSimulatedCells", Shape::kComplexFixed, 56, 0, true, 36, Reply::kPlain, &GXSimulationDaemonAppendSimulatedCells},
    {"GXSimulationDaemonStartCellSimulation", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonStartCellSimulation},
    {"GXSimulationDaemonStopCellSimulation", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonStopCellSimulation},
    {"GXSimulationDaemonSetCellRegistrationStatus", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetCellRegistrationStatus},
    {"GXSimulationDaemonAppendSimulatedWifiScanResults", Shape::kComplexFixed, 56, 0, true, 36, Reply::kPlain, &GXSimulationDaemonAppendSimulatedWifiScanResults},
    {"GXSimulationDaemonStartWifiSimulation", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonStartWifiSimulation},
    {"GXSimulationDaemonStopWifiSimulation", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonStopWifiSimulation},
    {"GXSimulationDaemonSetWifiPower", Shape::kFixed, 36, 0, true, 36, Reply::kPlain, &GXSimulationDaemonSetWifiPower},
    {"GXSimulationDaemonFlush", Shape::kFixed, 24, 0, true, 36, Reply::kPlain, &GXSimulationDaemonFlush},
}};

constexpr GXPortRoutineEntry kUnattachedEntry = {"_GXDaemonUnsupportedRoutine", Shape::kFixed, 44, 0, true, 36,
                                                 Reply::kPlain, &_GXDaemonUnsupportedRoutine};

template <const auto& Table, size_t N>
void unpackEntry(PortRequest& request, PortReply& reply) {
  unpack(Table[N], request, reply);
}

template <const auto& Table, size_t... N>
constexpr std::array<GXPortUnpacker, sizeof...(N)> makeUnpackers(std::index_sequence<N...>) {
  return {{&unpackEntry<Table, N>...}};
}

constexpr auto kDaemonUnpackers = makeUnpackers<kDaemonTable>(std::make_index_sequence<kGXDaemonPortRoutineCount>{});
constexpr auto kSimulationUnpackers =
    makeUnpackers<kSimulationTable>(std::make_index_sequence<kGXSimulationPortRoutineCount>{});

void unpackUnattached(PortRequest& request, PortReply& reply) { unpack(kUnattachedEntry, request, reply); }

int32_t requestId(const PortRequest& request) { return static_cast<int32_t>(load32(request.bytes, 20)); }

// Step 1 of every dispatcher: the reply header. False when there is no
// room for a reply at all.
bool startReply(const PortRequest& request, PortReply& reply) {
  if (reply.bytes.size() < kPlainReplySize) return false;
  store32(reply.bytes, 0, load32(request.bytes, 0) & 0x1F);
  store32(reply.bytes, 4, kPlainReplySize);
  store32(reply.bytes, 8, load32(request.bytes, 8));
  store32(reply.bytes, 12, 0);
  store32(reply.bytes, 20, static_cast<uint32_t>(requestId(request)) + 100u);
  return true;
}

// The unpacker of the request's id in a table of consecutive ids, or null.
template <size_t N>
GXPortUnpacker lookup(const std::array<GXPortUnpacker, N>& unpackers, int32_t firstId, const PortRequest& request) {
  const int64_t index = static_cast<int64_t>(requestId(request)) - firstId;
  if (index < 0 || index >= static_cast<int64_t>(N)) return nullptr;
  return unpackers[static_cast<size_t>(index)];
}

bool dispatch(PortRequest& request, PortReply& reply, GXPortUnpacker unpacker, uint32_t maxReply) {
  if (!startReply(request, reply)) return false;
  // A buffer too small for the table's largest reply would let a routine
  // write past it: such a server gets no routine at all.
  if (!unpacker || reply.bytes.size() < maxReply) {
    setReturnCode(reply, kGXPortBadRoutineId);
    return false;
  }
  unpacker(request, reply);
  return true;
}

}  // namespace

const GXPortRoutineEntry& GXDaemonPortRoutineEntry(int index) { return kDaemonTable.at(static_cast<size_t>(index)); }

GXPortUnpacker GXDaemonPortRoutineLookup(const PortRequest& request) {
  return lookup(kDaemonUnpackers, kGXDaemonPortFirstId, request);
}

bool GXDaemonPortServer(PortRequest& request, PortReply& reply) {
  return dispatch(request, reply, GXDaemonPortRoutineLookup(request), kGXDaemonPortMaxReplySize);
}

GXPortUnpacker GXSimulationPortRoutineLookup(const PortRequest& request) {
  return lookup(kSimulationUnpackers, kGXSimulationPortFirstId, request);
}

bool GXSimulationPortServer(PortRequest& request, PortReply& reply) {
  return dispatch(request, reply, GXSimulationPortRoutineLookup(request), kGXSimulationPortMaxReplySize);
}

GXPortUnpacker GXUnattachedPortRoutineLookup(const PortRequest& request) {
  return requestId(request) == kGXUnattachedPortId ? &unpackUnattached : nullptr;
}

bool GXUnattachedPortServer(PortRequest& request, PortReply& reply) {
  return dispatch(request, reply, GXUnattachedPortRoutineLookup(request), kGXUnattachedPortMaxReplySize);
}
