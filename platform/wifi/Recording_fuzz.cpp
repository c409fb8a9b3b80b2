// Reads arbitrary bytes as a Wi-Fi recording; whatever is accepted must be
// answerable by the recorded radio at any time.
#include <cstdint>
#include <cstdlib>

#include "platform/wifi/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::wifi::Recording rec;
  std::string error;
  if (!plat::wifi::parseRecording(data, size, rec, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const auto& s : rec.scans)
    for (const auto& n : s.networks)
      if (!n.bssid.empty() && !plat::wifi::isWellFormedMac(n.bssid)) std::abort();
  plat::wifi::RecordedRadio radio(std::move(rec));
  for (double t : {-1.0, 0.0, 30.0, 1e12}) {
    (void)radio.powerAt(t);
    (void)radio.associatedAt(t);
    (void)radio.scanAt(t);
    (void)radio.eventsBetween(t, t + 100);
  }
  return 0;
}
