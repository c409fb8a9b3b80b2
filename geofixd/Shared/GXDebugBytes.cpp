#include "geofixd/Shared/GXDebugBytes.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLogInterface.h"

// The records carry these signatures whatever the compiler spells.
#define GX_DEBUG_BYTES_STATUS(function, ...)                                   \
  do {                                                                         \
    if (GXLogIsEnabled("Generic", kGXLogStatus))                               \
      GXLogPrint("Generic", false, kGXLogStatus, function, __VA_ARGS__);       \
  } while (0)

GXDebugBytes::GXDebugBytes(const char* name) : BasicMutex("name", true, true), name(name ? name : "") {
  GX_DEBUG_BYTES_STATUS("GXDebugBytes::GXDebugBytes(const char *)", "Bytes: construct, name, %s\n",
                        this->name.c_str());
  clear();
}

void GXDebugBytes::clear() {
  GXMutexGuard guard(*this);
  GX_DEBUG_BYTES_STATUS("void GXDebugBytes::clear()", "Bytes: clear, name, %s\n", name.c_str());
  bytesSent = 0;
  bytesReceived = 0;
  requestsSent = 0;
  responsesReceived = 0;
}

void GXDebugBytes::log(const std::string& message, GXDaemonStatus_Type::Reachability reachability) {
  GXMutexGuard guard(*this);
  GX_DEBUG_BYTES_STATUS("void GXDebugBytes::log(const std::string &, GXDaemonStatus_Type::Reachability)",
                        "Bytes: log, name, %s, m, %s, s, %d, r, %d, t, %d, ts, %d, reachability, %d\n",
                        name.c_str(), message.c_str(), bytesSent, bytesReceived, requestsSent,
                        responsesReceived, static_cast<int>(reachability));
}
