// gx-power: announces system power changes to the simulated device (under
// PLATFORM_ROOT, see plat::paths), as the platform's power management would.
//
//   gx-power can-sleep [TIMEOUT]      asks whether the system may sleep and
//                                     waits for the acknowledgement
//   gx-power will-sleep [TIMEOUT]     announces sleep and waits until it is
//                                     acknowledged (keep-alives hold it back)
//   gx-power will-not-sleep           calls the announced sleep off
//   gx-power will-power-on            the system is waking
//   gx-power has-powered-on           the system is fully awake
//
// Each announcement gets the next identifier; "acknowledged ID" is printed
// when it has been answered. TIMEOUT in seconds (default 30).
// Exit status: 0 done, 1 failure or time out, 2 usage error.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/notify/SystemNotificationCenter.h"
#include "platform/sleep/SystemPower.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: gx-power can-sleep|will-sleep [TIMEOUT]\n"
               "       gx-power will-not-sleep|will-power-on|has-powered-on\n");
  return 2;
}

bool parseTimeout(const char* text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1e6) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage();
  const std::string command = argv[1];
  plat::SystemPower::Message kind;
  bool waits = false;
  if (command == "can-sleep") {
    kind = plat::SystemPower::kCanSleep;
    waits = true;
  } else if (command == "will-sleep") {
    kind = plat::SystemPower::kWillSleep;
    waits = true;
  } else if (command == "will-not-sleep") {
    kind = plat::SystemPower::kWillNotSleep;
  } else if (command == "will-power-on") {
    kind = plat::SystemPower::kWillPowerOn;
  } else if (command == "has-powered-on") {
    kind = plat::SystemPower::kHasPoweredOn;
  } else {
    return usage();
  }
  double timeout = 30;
  if (argc == 3 && (!waits || !parseTimeout(argv[2], timeout))) return usage();

  const std::optional<int64_t> announced = plat::SystemPower::announce(kind);
  if (!announced) {
    std::fprintf(stderr, "gx-power: cannot announce the power change\n");
    return 1;
  }
  const int64_t identifier = *announced;
  std::printf("announced %lld\n", static_cast<long long>(identifier));
  std::fflush(stdout);
  if (!waits) return 0;

  auto& centre = plat::SystemNotificationCenter::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (true) {
    std::optional<uint64_t> ack = centre.state(plat::SystemPower::kAcknowledgeNotification);
    if (ack && static_cast<int64_t>(*ack) == identifier) {
      std::printf("acknowledged %lld\n", static_cast<long long>(identifier));
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "gx-power: %lld not acknowledged\n", static_cast<long long>(identifier));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
