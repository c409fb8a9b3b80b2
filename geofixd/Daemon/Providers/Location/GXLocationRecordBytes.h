// GXLocationRecordBytes: the wire form of the location records, written and
// read field by field (little-endian, at the offsets of GXClientLocationWire
// and of GXClientLocationPrivate's layout), independent of the in-memory
// layout and of the machine's byte order.
//
// Writers never fail. Readers check the size before they read a byte: a
// buffer of the wrong size (for arrays: not a whole number of records) is
// refused with false and leaves the output untouched. Any byte pattern of the
// right size decodes (NaN doubles and out-of-range enumerations included:
// validation is the provider base's business). Pure functions; any thread.
//
//   uint8_t wire[GXClientLocationWire::kSize];
//   GXClientLocationToBytes(fix, wire);
//   GXClientLocation back;
//   if (!GXClientLocationFromBytes(wire, sizeof wire, back)) drop();
//   std::vector<uint8_t> all = GXClientLocationsToBytes(fixes.data(), fixes.size());   // N x 136
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"

constexpr size_t kGXClientLocationPrivateWireSize = 128;

// `out` holds GXClientLocationWire::kSize bytes.
void GXClientLocationToBytes(const GXClientLocation& location, uint8_t* out);
bool GXClientLocationFromBytes(const uint8_t* bytes, size_t size, GXClientLocation& out);

// `out` holds kGXClientLocationPrivateWireSize bytes; padding is written as 0.
void GXClientLocationPrivateToBytes(const GXClientLocationPrivate& extra, uint8_t* out);
bool GXClientLocationPrivateFromBytes(const uint8_t* bytes, size_t size, GXClientLocationPrivate& out);

// Arrays: count x 136 (or x 128) bytes, records in order.
std::vector<uint8_t> GXClientLocationsToBytes(const GXClientLocation* locations, size_t count);
bool GXClientLocationsFromBytes(const uint8_t* bytes, size_t size, std::vector<GXClientLocation>& out);
std::vector<uint8_t> GXClientLocationPrivatesToBytes(const GXClientLocationPrivate* extras, size_t count);
bool GXClientLocationPrivatesFromBytes(const uint8_t* bytes, size_t size, std::vector<GXClientLocationPrivate>& out);
