// Feeds arbitrary server answers to both response decoders (location and
// nearby): no input may crash them, and whatever they decode must give its
// dictionary form and copy to an equal message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geofixd/External/QLS/QLSLocationResponse.h"
#include "geofixd/External/QLS/QLSNearbyResponse.h"

namespace {

template <typename M>
void decode(std::string_view bytes) {
  M m;
  plat::PBDataReader r(bytes);
  (void)m.readFrom(r);
  (void)m.dictionaryRepresentation();
  (void)m.hash();
  // Decoding never leaves an empty list, so a copy (which shares the
  // elements) is equal to what was decoded.
  M again;
  m.copyTo(again);
  if (!again.isEqual(&m) || again.hash() != m.hash()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  decode<QLSLocationResponse>(bytes);
  decode<QLSNearbyResponse>(bytes);
  return 0;
}
