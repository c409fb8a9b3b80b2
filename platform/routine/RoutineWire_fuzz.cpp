// Reads arbitrary bytes as a routine daemon's reply or message, the way the
// routine service client decodes it: whatever it takes meets the checks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/routine/RoutineWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace wire = plat::routine::wire;
  plat::ipc::Frame frame;
  frame.hasInfo = true;
  frame.info.assign(data, data + size);
  plat::ValueRef info = wire::decode(frame);
  std::vector<std::string> problems;
  const int32_t mode = wire::decodeMode(info, problems);
  if (mode < -1 || mode > 1) std::abort();
  const std::vector<wire::Place> places = wire::decodePlaces(info, problems);
  if (places.size() > wire::kMaxPlaces) std::abort();
  for (const wire::Place& p : places)
    if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || !(p.uncertainty >= 0)) std::abort();
  if (auto visit = wire::decodeVisit(info, problems))
    if (!std::isfinite(visit->latitude) || !(visit->uncertainty >= 0)) std::abort();
  (void)wire::decodeScenarioTrigger(info, problems);
  return 0;
}
