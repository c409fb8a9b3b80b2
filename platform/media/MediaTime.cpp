#include "platform/media/MediaTime.h"

#include <cmath>
#include <cstdio>

#include "platform/value/SaturatingCast.h"

namespace plat::media {

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
  MediaTime t;
  if (!std::isfinite(seconds) || timescale <= 0) return t;
  // A time too long for 64 bits at this scale is kept at a coarser one (the
  // scale halved until it fits), at the largest value once even 1 is too
  // fine (a plain conversion outside the range is undefined).
  constexpr double kLimit = 9223372036854775807.0;  // 2^63
  while (timescale > 1 && std::fabs(seconds * timescale) >= kLimit) timescale /= 2;
  t.value = saturatingCast<int64_t>(std::round(seconds * timescale));
  t.timescale = timescale;
  t.flags = kValid;
  return t;
}

double MediaTime::seconds() const { return valid() ? double(value) / timescale : NAN; }

int MediaTime::compare(const MediaTime& other) const {
  if (!valid() || !other.valid()) return int(valid()) - int(other.valid());
  __int128 a = static_cast<__int128>(value) * other.timescale;
  __int128 b = static_cast<__int128>(other.value) * timescale;
  return a < b ? -1 : a > b ? 1 : 0;
}

std::string MediaTime::description() const {
  if (!valid()) return "{INVALID}";
  char buf[96];
  std::snprintf(buf, sizeof buf, "{%lld/%d = %.3f}", static_cast<long long>(value), timescale, seconds());
  return buf;
}

std::string MediaTimeRange::description() const {
  // Appended piece by piece: GCC 12's -Wrestrict misreads a chain of + here.
  std::string out = "{";
  out.append(start.description());
  out.append(", ");
  out.append(duration.description());
  out.append("}");
  return out;
}

}  // namespace plat::media
