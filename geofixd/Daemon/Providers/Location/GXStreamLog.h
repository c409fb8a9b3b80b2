// The records of location streaming (the filtered controller's source
// selection, the connection manager, the streamed provider and the streamer):
// JSON records of the category "Stream".
//
//   GXStreamLog::streamRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Got message",
//                             [&](GX::Log::JSON::object_ostream& r) { r.write("type", type); });
#pragma once

#include <utility>

#include "geofixd/Shared/GXJsonLogWriter.h"

namespace GXStreamLog {

constexpr const char* kCategory = "Stream";

template <class F>
void streamRecord(int level, const char* function, const char* message, F&& members) {
  GX::Log::writeRecord(kCategory, level, function, 0, message, std::forward<F>(members));
}

inline void streamRecord(int level, const char* function, const char* message) {
  GX::Log::writeRecord(kCategory, level, function, 0, message);
}

}  // namespace GXStreamLog
