/*
 * Converts location fixes and their private companion records to and from fixed-size,
 * little-endian byte records, singly or packed back to back. All multi-byte values pass through
 * put and get, which make the bytes independent of the host's byte order. Offsets come from
 * GXClientLocationWire for a fix and from offsetof for a private record. Readers check pointer and
 * size before they touch the output, while single-record writers rely on the caller for a buffer
 * of full record size. The functions share no state.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"

#include <cstring>
#include <type_traits>

namespace {

namespace W = GXClientLocationWire;

// Copies the value's bits into an unsigned integer of the same width and writes that out lowest
// byte first; an int32_t of 258 becomes 2, 1, 0, 0. Going through the bits keeps floating-point
// values exact, NaN payloads included.
template <typename T>
void put(uint8_t* out, size_t offset, T value) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  U bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (size_t i = 0; i < sizeof bits; ++i) out[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The reverse of put. It reads byte by byte, so the input needs no alignment.
template <typename T>
T get(const uint8_t* in, size_t offset) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  U bits = 0;
  // The cast to U comes before the shift because a uint8_t would otherwise promote to int, and
  // shifting that by 32 or more is undefined.
  for (size_t i = 0; i < sizeof bits; ++i) bits |= static_cast<U>(in[offset + i]) << (8 * i);
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Checks nothing: the caller must have made sure that a whole record is readable. Types and
// offsets must stay in step with GXClientLocationToBytes, since a change on one side alone would
// misread stored records.
void decodeLocation(const uint8_t* in, GXClientLocation& l) {
  l.suitability = get<int32_t>(in, W::kSuitability);
  l.coordinate.latitude = get<double>(in, W::kLatitude);
  l.coordinate.longitude = get<double>(in, W::kLongitude);
  l.horizontalAccuracy = get<double>(in, W::kHorizontalAccuracy);
  l.altitude = get<double>(in, W::kAltitude);
  l.verticalAccuracy = get<double>(in, W::kVerticalAccuracy);
  l.speed = get<double>(in, W::kSpeed);
  l.speedAccuracy = get<double>(in, W::kSpeedAccuracy);
  l.course = get<double>(in, W::kCourse);
  l.courseAccuracy = get<double>(in, W::kCourseAccuracy);
  l.timestamp = get<double>(in, W::kTimestamp);
  l.confidence = get<int32_t>(in, W::kConfidence);
  l.lifespan = get<double>(in, W::kLifespan);
  l.type = get<int32_t>(in, W::kType);
  l.rawCoordinate.latitude = get<double>(in, W::kRawLatitude);
  l.rawCoordinate.longitude = get<double>(in, W::kRawLongitude);
  l.rawCourse = get<double>(in, W::kRawCourse);
  l.floor = get<int32_t>(in, W::kFloor);
  l.integrity = get<uint32_t>(in, W::kIntegrity);
  l.referenceFrame = get<int32_t>(in, W::kReferenceFrame);
}

// The private record's wire offsets are its natural in-memory offsets
// (pinned by the static_asserts of its header).
#define GX_PRIVATE_FIELDS(X)                                                                       \
  X(double, odometer) X(double, deltaDistance) X(double, deltaDistanceAccuracy) X(double, timestampGps) \
  X(double, spareDouble) X(float, horzUncSemiMaj) X(float, horzUncSemiMin) X(float, horzUncSemiMajAz)   \
  X(int32_t, matchQuality) X(double, matchCourse) X(int32_t, matchFormOfWay) X(int32_t, matchRoadClass) \
  X(double, pressure) X(double, pressureStdDeviation) X(float, spareFloat)

// Expands the same field list as the writer, so a field added there is handled in both directions.
// The coordinate and the two flags are done by hand because get accepts only 4- and 8-byte
// scalars.
void decodePrivate(const uint8_t* in, GXClientLocationPrivate& p) {
#define GX_GET(type, field) p.field = get<type>(in, offsetof(GXClientLocationPrivate, field));
  GX_PRIVATE_FIELDS(GX_GET)
#undef GX_GET
  p.matchCoordinate.latitude = get<double>(in, offsetof(GXClientLocationPrivate, matchCoordinate));
  // The coordinate is two consecutive doubles, so longitude starts 8 bytes after latitude.
  p.matchCoordinate.longitude = get<double>(in, offsetof(GXClientLocationPrivate, matchCoordinate) + 8);
  // Any non-zero byte is true; a bool object must never hold another value.
  p.isFitnessMatch = in[offsetof(GXClientLocationPrivate, isFitnessMatch)] != 0;
  p.matchShifted = in[offsetof(GXClientLocationPrivate, matchShifted)] != 0;
}

}  // namespace

void GXClientLocationToBytes(const GXClientLocation& l, uint8_t* out) {
  put<int32_t>(out, W::kSuitability, l.suitability);
  put<double>(out, W::kLatitude, l.coordinate.latitude);
  put<double>(out, W::kLongitude, l.coordinate.longitude);
  put<double>(out, W::kHorizontalAccuracy, l.horizontalAccuracy);
  put<double>(out, W::kAltitude, l.altitude);
  put<double>(out, W::kVerticalAccuracy, l.verticalAccuracy);
  put<double>(out, W::kSpeed, l.speed);
  put<double>(out, W::kSpeedAccuracy, l.speedAccuracy);
  put<double>(out, W::kCourse, l.course);
  put<double>(out, W::kCourseAccuracy, l.courseAccuracy);
  put<double>(out, W::kTimestamp, l.timestamp);
  put<int32_t>(out, W::kConfidence, l.confidence);
  put<double>(out, W::kLifespan, l.lifespan);
  put<int32_t>(out, W::kType, l.type);
  put<double>(out, W::kRawLatitude, l.rawCoordinate.latitude);
  put<double>(out, W::kRawLongitude, l.rawCoordinate.longitude);
  put<double>(out, W::kRawCourse, l.rawCourse);
  put<int32_t>(out, W::kFloor, l.floor);
  put<uint32_t>(out, W::kIntegrity, l.integrity);
  put<int32_t>(out, W::kReferenceFrame, l.referenceFrame);
}

// Accepts exactly one record; a longer buffer is refused too. On false, out is left as it was.
bool GXClientLocationFromBytes(const uint8_t* bytes, size_t size, GXClientLocation& out) {
  if (bytes == nullptr || size != W::kSize) return false;
  decodeLocation(bytes, out);
  return true;
}

void GXClientLocationPrivateToBytes(const GXClientLocationPrivate& p, uint8_t* out) {
  // Natural offsets can leave padding between fields that no put reaches. Clearing first gives
  // those bytes a fixed value, so equal records yield equal bytes.
  std::memset(out, 0, kGXClientLocationPrivateWireSize);
#define GX_PUT(type, field) put<type>(out, offsetof(GXClientLocationPrivate, field), p.field);
  GX_PRIVATE_FIELDS(GX_PUT)
#undef GX_PUT
  put<double>(out, offsetof(GXClientLocationPrivate, matchCoordinate), p.matchCoordinate.latitude);
  put<double>(out, offsetof(GXClientLocationPrivate, matchCoordinate) + 8, p.matchCoordinate.longitude);
  out[offsetof(GXClientLocationPrivate, isFitnessMatch)] = p.isFitnessMatch ? 1 : 0;
  out[offsetof(GXClientLocationPrivate, matchShifted)] = p.matchShifted ? 1 : 0;
}

bool GXClientLocationPrivateFromBytes(const uint8_t* bytes, size_t size, GXClientLocationPrivate& out) {
  if (bytes == nullptr || size != kGXClientLocationPrivateWireSize) return false;
  GXClientLocationPrivate decoded;
  decodePrivate(bytes, decoded);
  out = decoded;
  return true;
}

// Record i starts at i times the record size. A count of 0 gives an empty vector and reads nothing
// from locations.
std::vector<uint8_t> GXClientLocationsToBytes(const GXClientLocation* locations, size_t count) {
  std::vector<uint8_t> bytes(count * W::kSize);
  for (size_t i = 0; i < count; ++i) GXClientLocationToBytes(locations[i], bytes.data() + i * W::kSize);
  return bytes;
}

bool GXClientLocationsFromBytes(const uint8_t* bytes, size_t size, std::vector<GXClientLocation>& out) {
  // Only whole records are accepted. A null pointer is allowed with size 0, which succeeds and
  // leaves out empty.
  if (size % W::kSize != 0 || (bytes == nullptr && size != 0)) return false;
  std::vector<GXClientLocation> decoded(size / W::kSize);
  for (size_t i = 0; i < decoded.size(); ++i) decodeLocation(bytes + i * W::kSize, decoded[i]);
  // Replaces the previous contents instead of appending, and only once every record has been
  // decoded.
  out = std::move(decoded);
  return true;
}

std::vector<uint8_t> GXClientLocationPrivatesToBytes(const GXClientLocationPrivate* extras, size_t count) {
  std::vector<uint8_t> bytes(count * kGXClientLocationPrivateWireSize);
  for (size_t i = 0; i < count; ++i) {
    GXClientLocationPrivateToBytes(extras[i], bytes.data() + i * kGXClientLocationPrivateWireSize);
  }
  return bytes;
}

bool GXClientLocationPrivatesFromBytes(const uint8_t* bytes, size_t size,
                                       std::vector<GXClientLocationPrivate>& out) {
  // The same rules as for plain fixes: a size of two and a half records fails and leaves out
  // alone, and size 0 succeeds with an empty result.
  if (size % kGXClientLocationPrivateWireSize != 0 || (bytes == nullptr && size != 0)) return false;
  std::vector<GXClientLocationPrivate> decoded(size / kGXClientLocationPrivateWireSize);
  for (size_t i = 0; i < decoded.size(); ++i) {
    decodePrivate(bytes + i * kGXClientLocationPrivateWireSize, decoded[i]);
  }
  out = std::move(decoded);
  return true;
}
