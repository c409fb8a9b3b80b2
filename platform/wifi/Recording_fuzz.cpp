// Reads arbitrary bytes as a Wi-Fi recording; whatever is accepted must be
// answerable by the recorded radio at any time.
#include <cstdint>
#include <cstdlib>

#include "platform/value/Value.h"
#include "platform/wifi/Recording.h"

// Refused and accepted input both return 0; a broken rule calls abort, which the fuzzer records as
// a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::StatusOr<plat::wifi::Recording> parsed = plat::wifi::parseRecording(data, size);
  if (!parsed.ok()) {
    // A refusal has to say why, so an empty status message counts as a failure.
    if (parsed.status().message().empty()) std::abort();
    return 0;
  }
  plat::wifi::Recording rec = *std::move(parsed);
  // An empty BSSID passes because it stands for a hidden one.
  for (const auto* list : {&rec.scans, &rec.cacheUpdates})
    for (const auto& s : *list)
      for (const auto& n : s.networks)
        if (!n.bssid.empty() && !plat::wifi::isWellFormedMac(n.bssid)) std::abort();
  // Entries are kept raw and may be null or no dictionary, so both are checked before the key is
  // read.
  for (const auto& entry : rec.supportedChannels) {
    int32_t channel = 0;
    if (entry && entry->is(plat::Kind::Dictionary))
      if (auto n = entry->entry("SUP_CHANNEL")) (void)n->numberAs(channel);
  }
  const std::vector<int32_t> channels{1, 6, 11};
  // rec is moved from here; later checks read through the radio.
  plat::wifi::RecordedRadio radio(std::move(rec));
  for (double t : {-1.0, 0.0, 30.0, 1e12}) {
    (void)radio.interfaceAt(t);
    (void)radio.powerAt(t);
    (void)radio.associatedAt(t);
    (void)radio.scanAt(t);
    (void)radio.eventsBetween(t, t + 100);
    (void)radio.scanOnChannels(t, &channels);
    (void)radio.wowAt(t);
    (void)radio.cacheUpdatesBetween(t, t + 100);
    (void)radio.bufferBatchesBetween(t, t + 100);
  }
  // The stand-in manager answers every observation whatever was programmed.
  radio.setBackgroundScanNetworks({{"00:11:22:33:44:55", -1, true}, {"00:11:22:33:44:66", 6, false}});
  // With a time-out of 1, one observation without the exit network is enough for a lost report.
  radio.setDeviceProperty(plat::wifi::kBackgroundScanParams,
                          plat::Value::dictionary({{plat::wifi::kLostNetworkTimeout, plat::Value::int32(1)}}));
  // The lower bound is exclusive, so -1 lets an observation at time 0 in.
  for (const auto& o : radio.observationsBetween(-1, 1e12)) {
    for (const auto& n : o.networks)
      if (!n.bssid.empty() && !plat::wifi::isWellFormedMac(n.bssid)) std::abort();
    (void)radio.observe(o);
  }
  for (int i = 0; i < 3; ++i) (void)radio.copyDeviceList();
  return 0;
}
