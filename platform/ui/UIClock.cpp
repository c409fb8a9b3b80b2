/*
 * Turns plat::Clock's reading into seconds held in a double, and keeps one process-wide flag for
 * instant mode, off at first.
 */
#include "platform/ui/UIClock.h"

#include <atomic>
#include <chrono>

#include "platform/clock/Clock.h"

namespace plat::ui {
namespace {
std::atomic<bool> gInstant{false};
}

double UIClock::now() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void UIClock::setInstant(bool instant) { gInstant = instant; }
bool UIClock::instant() { return gInstant; }

}  // namespace plat::ui
