// Reads arbitrary bytes as a Bluetooth recording; whatever is accepted must
// play on the recorded stack.
#include <cstdint>
#include <cstdlib>

#include "platform/bluetooth/RecordedStack.h"
#include "platform/bluetooth/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::bluetooth::Recording rec;
  std::string error;
  if (!plat::bluetooth::parseRecording(data, size, rec, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (size_t i = 1; i < rec.events.size(); ++i)
    if (rec.events[i].time < rec.events[i - 1].time) std::abort();
  plat::bluetooth::RecordedStack stack(std::move(rec));
  std::vector<std::function<void()>> queued;
  stack.attachSession("fuzz", [&](std::function<void()> f) { queued.push_back(std::move(f)); },
                      [](plat::bluetooth::Handle, int, int) {});
  stack.advanceTo(1e18);
  for (auto& f : queued) f();
  return 0;
}
