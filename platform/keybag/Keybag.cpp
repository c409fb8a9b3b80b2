/*
 * Keeps the simulated lock in named state words of the notification centre and answers from them
 * whether a file may be opened. The control methods write the words and post changes; the queries
 * read them afresh and cache nothing. lock and reboot both go through setLockState, which also
 * ends the boot lock on the first unlock.
 */
#include "platform/keybag/Keybag.h"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/notify/SystemNotificationCenter.h"

namespace plat {

namespace {

std::optional<uint64_t> word(const char* name) { return SystemNotificationCenter::shared().state(name); }

}  // namespace

int Keybag::lockState() {
  std::optional<uint64_t> state = word(kLockStatusNotification);
  if (!state) return -1;
  // Compared at full width before the cast, so a large word cannot be cut down to a valid state; 3
  // and up read as -1.
  if (*state > static_cast<uint64_t>(kLocking)) return -1;
  return static_cast<int>(*state);
}

int Keybag::unlockedSinceBoot() {
  std::optional<uint64_t> bootLocked = word(kBootLockedState);
  if (!bootLocked) return -1;
  return *bootLocked == 0 ? 1 : 0;
}

bool Keybag::isContentProtectionFormatted() {
  std::optional<uint64_t> unformatted = word(kUnformattedState);
  // An unreadable word counts as formatted, which keeps the classes in force.
  return !unformatted || *unformatted == 0;
}

bool Keybag::mayOpen(uint32_t protectionClass, bool exists) {
  // The lock is asked first: when it allows, the storage format (a second
  // read of shared state) does not matter.
  switch (protectionClass) {
    case 1: return lockState() != kLocked || !isContentProtectionFormatted();
    case 2: return !exists || lockState() != kLocked || !isContentProtectionFormatted();
    case 3: return unlockedSinceBoot() == 1 || !isContentProtectionFormatted();
    default: return true;
  }
}

bool Keybag::setLockState(int state) {
  if (state < kUnlocked || state > kLocking) return false;
  auto& centre = SystemNotificationCenter::shared();
  bool firstUnlock = false;
  if (state == kUnlocked) {
    std::optional<uint64_t> bootLocked = centre.state(kBootLockedState);
    // Only the step from nonzero to 0 is a first unlock; a second unlock finds 0 and posts nothing
    // extra.
    firstUnlock = bootLocked && *bootLocked != 0;
    // Cleared before the lock status is posted, so an observer woken by that post already finds
    // class 3 files open.
    if (firstUnlock && !centre.setState(kBootLockedState, 0)) return false;
  }
  if (!centre.setState(kLockStatusNotification, static_cast<uint64_t>(state))) return false;
  if (!centre.post(kLockStatusNotification)) return false;
  if (firstUnlock && !centre.post(kFirstUnlockNotification)) return false;
  return true;
}

bool Keybag::lock(double graceSeconds) {
  if (!setLockState(kLocking)) return false;
  if (graceSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(graceSeconds));
  // Only a lock still under way ends locked: an unlock (or any state) set by
  // another process during the grace stands.
  return SystemNotificationCenter::shared().changeStateAndPost(
      kLockStatusNotification, [](uint64_t state) -> std::optional<uint64_t> {
        if (state != static_cast<uint64_t>(kLocking)) return std::nullopt;
        return static_cast<uint64_t>(kLocked);
      });
}

bool Keybag::reboot() {
  auto& centre = SystemNotificationCenter::shared();
  // The boot word goes first: whoever reacts to the lock post then sees the boot lock too. Setting
  // kLocked leaves that word alone.
  return centre.setState(kBootLockedState, 1) && setLockState(kLocked);
}

bool Keybag::setContentProtectionFormatted(bool formatted) {
  return SystemNotificationCenter::shared().setState(kUnformattedState, formatted ? 0 : 1);
}

}  // namespace plat
