// gx-lock: drives the simulated device lock (plat::Keybag).
//
//   gx-lock lock [--grace SECONDS]   "locking", then "locked" after the grace (default 1),
//                                    unless another command changed the state meanwhile
//   gx-lock locking | locked         report just that state
//   gx-lock unlock                   unlock (the first one after a boot ends the boot lock)
//   gx-lock reboot                   locked, not unlocked since boot
//   gx-lock protection on|off        storage formatted for content protection or not
//   gx-lock state                    print the lock state and the keybag's answers
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keybag/Keybag.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: gx-lock lock [--grace SECONDS] | locking | locked | unlock | reboot |\n"
               "               protection on|off | state\n");
  return 2;
}

int done(bool ok) {
  if (!ok) std::fprintf(stderr, "gx-lock: could not change the lock state\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "lock") {
    double grace = 1.0;
    if (argc == 4 && std::string(argv[2]) == "--grace") {
      char* end = nullptr;
      grace = std::strtod(argv[3], &end);
      if (end == argv[3] || *end != '\0' || !(grace >= 0) || grace > 3600) return usage();
    } else if (argc != 2) {
      return usage();
    }
    return done(plat::Keybag::lock(grace));
  }
  if (argc == 2 && command == "locking") return done(plat::Keybag::setLockState(plat::Keybag::kLocking));
  if (argc == 2 && command == "locked") return done(plat::Keybag::setLockState(plat::Keybag::kLocked));
  if (argc == 2 && command == "unlock") return done(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  if (argc == 2 && command == "reboot") return done(plat::Keybag::reboot());
  if (argc == 3 && command == "protection") {
    const std::string value = argv[2];
    if (value != "on" && value != "off") return usage();
    return done(plat::Keybag::setContentProtectionFormatted(value == "on"));
  }
  if (argc == 2 && command == "state") {
    const int state = plat::Keybag::lockState();
    const char* name = state == 0 ? "unlocked" : state == 1 ? "locked" : state == 2 ? "locking" : "unknown";
    std::printf("lock state: %d (%s)\nunlocked since boot: %d\ncontent protection: %s\n", state, name,
                plat::Keybag::unlockedSinceBoot(), plat::Keybag::isContentProtectionFormatted() ? "on" : "off");
    // A state that did not reach its reader is no answer (a full disk, say).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "gx-lock: cannot write the state\n");
      return 1;
    }
    return state < 0 ? 1 : 0;
  }
  return usage();
}
