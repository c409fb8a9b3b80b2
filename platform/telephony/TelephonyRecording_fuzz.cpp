/*
 * Feeds arbitrary bytes to the recording parser and, when they are accepted, reads the result as a
 * client would. Frame cells are used without a null test because parsing promises an array, while
 * tracked cells are tested first.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/telephony/TelephonyRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::telephony::TelephonyRecording recording;
  std::vector<std::string> problems;
  if (plat::telephony::TelephonyRecording::parse(data, size, recording, problems)) {
    for (const auto& frame : recording.frames) (void)frame.cells->size();
    (void)recording.cellsAt(1e9);
    for (size_t i = 0; i < plat::telephony::kModemKeyCount; ++i)
      if (plat::ValueRef v = recording.modemValue(plat::telephony::kModemKeys[i].name)) (void)v->kind();
    for (const auto& cell : recording.trackedCells) (void)(cell && cell->is(plat::Kind::Dictionary));
    // Starts at 1 to compare neighbours; a pair out of order traps, which the fuzzer reports as a
    // crash.
    for (size_t i = 1; i < recording.modemEvents.size(); ++i)
      if (recording.modemEvents[i].time < recording.modemEvents[i - 1].time) __builtin_trap();
  }
  return 0;
}
