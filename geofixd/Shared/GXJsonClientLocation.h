// GXJsonClientLocation: location records inside structured log records.
//
// GXJsonWriteClientLocation writes a GXClientLocation into an unwritten slot
// as one object: always "coordinate", "timestamp", "confidence", "lifespan",
// "referenceFrame", "type", then each optional member only when its field does
// not hold its "not available" value (a NaN field is always written).
// GXJsonWriteClientLocationPrivate does the same for the companion record;
// only "isFitnessMatch" is always present there.
//
// Enumerations are written by name ("GPS", "WGS84", ...). A value outside its
// enumeration is written as an unsigned 32-bit decimal number (-1 gives
// 4294967295), keeping the record well-formed, and reported by
// recordInvalidEnum: later, from a background task, an ERROR record of its own
// in category "JSON_SERIALIZATION" with the message "Uninitialized variable."
// and the members "enum" (the type name) and "value". The report never enters
// the record being written.
//
// Runs on the thread that writes the enclosing record; no shared state besides
// the background queue of the reports.
//
//   GX::Log::writeRecord("WIFI", kGXLogStatus, __PRETTY_FUNCTION__, 0, "fix",
//                        [&](GX::Log::JSON::object_ostream& r) { r.write("location", loc); });
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

void GXJsonWriteClientLocation(GX::Log::JSON::value_ostream& slot, const GXClientLocation& location);
void GXJsonWriteClientLocationPrivate(GX::Log::JSON::value_ostream& slot, const GXClientLocationPrivate& extra);

// The record writers used by object_ostream::write and array_ostream::write.
inline void write_value(GX::Log::JSON::value_ostream& slot, const GXClientLocation& location) {
  GXJsonWriteClientLocation(slot, location);
}
inline void write_value(GX::Log::JSON::value_ostream& slot, const GXClientLocationPrivate& extra) {
  GXJsonWriteClientLocationPrivate(slot, extra);
}

// {"latitude":..,"longitude":..}
void GXJsonWriteCoordinate(GX::Log::JSON::value_ostream& slot, const GXClientLocationCoordinate& coordinate);

// Enumeration values: the name, or recordInvalidEnum for any other value.
void GXJsonWriteLocationType(GX::Log::JSON::value_ostream& slot, int32_t type);                 // GXLocationType
void GXJsonWriteReferenceFrame(GX::Log::JSON::value_ostream& slot, int32_t frame);              // GXClientLocationReferenceFrame
void GXJsonWriteSuitability(GX::Log::JSON::value_ostream& slot, int32_t suitability);           // GXClientLocationSuitability
void GXJsonWriteMatchQuality(GX::Log::JSON::value_ostream& slot, int32_t quality);              // GXClientLocationMatchQuality
void GXJsonWriteLocationIntegrity(GX::Log::JSON::value_ostream& slot, int32_t integrity);       // GXLocationIntegrity

// Writes `value` as an unsigned decimal into the slot (raises "Attempt to write
// value multiple times" when it is taken) and queues the background report.
// `typeName` is copied; it need not outlive the call.
void recordInvalidEnum(GX::Log::JSON::value_ostream& slot, const char* typeName, uint32_t value);
