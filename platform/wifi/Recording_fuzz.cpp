// Reads arbitrary bytes as a Wi-Fi recording; whatever is accepted must be
// answerable by the recorded radio at any time.
#include <cstdint>
#include <cstdlib>

#include "platform/value/Value.h"
#include "platform/wifi/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::StatusOr<plat::wifi::Recording> parsed = plat::wifi::parseRecording(data, size);
  if (!parsed.ok()) {
    if (parsed.status().message().empty()) std::abort();
    return 0;
  }
  plat::wifi::Recording rec = *std::move(parsed);
  for (const auto* list : {&rec.scans, &rec.cacheUpdates})
    for (const auto& s : *list)
      for (const auto& n : s.networks)
        if (!n.bssid.empty() && !plat::wifi::isWellFormedMac(n.bssid)) std::abort();
  for (const auto& entry : rec.supportedChannels) {
    int32_t channel = 0;
    if (entry && entry->is(plat::Kind::Dictionary))
      if (auto n = entry->entry("SUP_CHANNEL")) (void)n->numberAs(channel);
  }
  const std::vector<int32_t> channels{1, 6, 11};
  plat::wifi::RecordedRadio radio(std::move(rec));
  for (double t : {-1.0, 0.0, 30.0, 1e12}) {
    (void)radio.powerAt(t);
    (void)radio.associatedAt(t);
    (void)radio.scanAt(t);
    (void)radio.eventsBetween(t, t + 100);
    (void)radio.scanOnChannels(t, &channels);
    (void)radio.wowAt(t);
    (void)radio.cacheUpdatesBetween(t, t + 100);
  }
  return 0;
}
