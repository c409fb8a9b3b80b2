// A message info from a peer, as a received frame carries it, through every
// motion record decoder: whatever one accepts crosses the channel again and
// decodes to the same record (NaN as NaN, zeros with their sign).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXMotionRecordCodecs.h"

namespace {

// The pair as the other end of the channel receives it.
GXNameValuePair overTheChannel(const GXNameValuePair& sent) {
  GXConnectionMessage message("kGXConnectionMessageFuzz", sent);
  GXNameValuePair received;
  // The encoder built this info, so a failure to unarchive it is a finding and not just a rejected
  // input.
  if (!message.getNameValuePair(received)) std::abort();
  return received;
}

// NaN never equals itself, so it needs the first test. The sign test separates 0.0 from -0.0,
// which compare equal.
template <typename T>
void same(T a, T b) {
  if (std::isnan(a) && std::isnan(b)) return;
  if (a != b || std::signbit(a) != std::signbit(b)) std::abort();
}

// For vectors the compiler prefers this non-template overload, and its component calls go to the
// template.
void same(const GXMotionTypeVector3& a, const GXMotionTypeVector3& b) {
  same(a.x, b.x);
  same(a.y, b.y);
  same(a.z, b.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ipc::Frame frame;
  frame.name = "kGXConnectionMessageFuzz";
  frame.hasInfo = true;
  // The raw input becomes the info unchanged, so the unarchiving is exercised too. With size 0 the
  // info is present but empty.
  frame.info.assign(data, data + size);
  const GXConnectionMessage message(std::move(frame), nullptr);
  GXNameValuePair pair;
  if (!message.getNameValuePair(pair)) return 0;

  GXMotionTypeGeomagneticModelData model;
  // One pair can hold the keys of several records, so each decoder is tried whatever the others
  // answered.
  if (decodeGeomagneticModelData(model, pair)) {
    GXNameValuePair out;
    encodeGeomagneticModelData(model, out);
    GXMotionTypeGeomagneticModelData again;
    if (!decodeGeomagneticModelData(again, overTheChannel(out))) std::abort();
    same(model.x, again.x);
    same(model.y, again.y);
    same(model.z, again.z);
    same(model.magnitude, again.magnitude);
    same(model.horizontal, again.horizontal);
    same(model.declination, again.declination);
    same(model.inclination, again.inclination);
    same(model.timestamp, again.timestamp);
  }

  GXMotionTypeVector3 bias, variance;
  bool estimating = false;
  // Any narrowing to float happens in this first decode. The comparison starts from the narrowed
  // values, which must then survive exactly.
  if (decodeGyroBiasAndVariance(bias, variance, estimating, pair)) {
    GXNameValuePair out;
    encodeGyroBiasAndVariance(bias, variance, estimating, out);
    GXMotionTypeVector3 bias2, variance2;
    // Starts as the opposite value, so a decoder that returned true without writing the flag would
    // be caught.
    bool estimating2 = !estimating;
    if (!decodeGyroBiasAndVariance(bias2, variance2, estimating2, overTheChannel(out))) std::abort();
    same(bias, bias2);
    same(variance, variance2);
    if (estimating2 != estimating) std::abort();
  }

  int id = 0, trigger = 0;
  double duration = 0;
  if (decodeActivityAlarm(id, trigger, duration, pair)) {
    GXNameValuePair out;
    encodeActivityAlarm(id, trigger, duration, out);
    int id2 = 0, trigger2 = 0;
    double duration2 = 0;
    if (!decodeActivityAlarm(id2, trigger2, duration2, overTheChannel(out))) std::abort();
    // Plain comparison is enough for integers; only the duration can be NaN or a signed zero.
    if (id2 != id || trigger2 != trigger) std::abort();
    same(duration, duration2);
  }
  return 0;
}
