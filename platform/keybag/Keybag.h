// plat::Keybag: the device's lock state and its file protection classes.
//
// Linux has no keybag and no per-file protection classes, so this is a
// simulation of the device's lock state, driven by the project's control
// command gx-lock (tools/gx-lock) or by tests through the setters below. It
// does NOT follow the desktop session's screen lock (logind): a real lock of
// the machine changes nothing here.
//
// The state lives in the state words of the system-wide notification centre
// (plat::SystemNotificationCenter), so every process of the simulated device
// sees the same lock:
//   kLockStatusNotification   state word = lock state (0 unlocked, 1 locked,
//                             2 locking); posted on every change
//   kBootLockedState          1 while the device has not been unlocked since
//                             its (simulated) boot
//   kUnformattedState         1 when the storage is not formatted for content
//                             protection (data is then always available)
//   kFirstUnlockNotification  posted when the first unlock after a boot
//                             happens
// A fresh root is an unlocked, formatted device that has been unlocked since
// boot.
//
// Ordering: a lock is reported as "locking" (2) first and "locked" (1) only
// after a grace period (lock()), as the real keybag does; a state set during
// the grace (an unlock) calls the lock off. Users of protected
// data act on "locking", while class-1 files can still be opened. Posts
// coalesce (see SystemNotificationCenter), so the grace must outlast the time
// an observer needs to be called; one second is ample for a run loop.
//
// File protection (ProtectedSqlite.h enforces it when SQLite opens a file):
//   class 1 (complete)                  refused while locked (state 1)
//   class 2 (complete unless open)      an existing file refused while locked;
//                                       a new file may be created
//   class 3 (until first unlock)        refused until the first unlock
//   class 0 and anything else           always allowed
//
// Thread-safe (every call reads or replaces the state files).
//
//   if (plat::Keybag::lockState() == plat::Keybag::kLocking) copyToMemory();
//   plat::Keybag::lock(0.5);        // what "gx-lock lock" does
//   plat::Keybag::setLockState(plat::Keybag::kUnlocked);
#pragma once

#include <cstdint>

namespace plat {

class Keybag {
 public:
  enum LockState : int {
    kUnlocked = 0,
    kLocked = 1,
    kLocking = 2,
  };

  static constexpr const char* kLockStatusNotification = "com.zarvo.platform.keybag.lockstatus";
  static constexpr const char* kFirstUnlockNotification = "com.zarvo.mobile.vaultkeyd.first_unlock";
  static constexpr const char* kBootLockedState = "com.zarvo.platform.keybag.bootlocked";
  static constexpr const char* kUnformattedState = "com.zarvo.platform.keybag.unformatted";

  Keybag() = delete;

  // 0, 1 or 2; -1 when the state cannot be read.
  static int lockState();
  // 1 when unlocked at least once since boot, 0 when not, -1 when unreadable.
  static int unlockedSinceBoot();
  static bool isContentProtectionFormatted();
  // Whether a file of `protectionClass` may be opened now; `exists` tells
  // whether the file is already there.
  static bool mayOpen(uint32_t protectionClass, bool exists);

  // ---- the control side (gx-lock, tests) ----

  // Sets and posts the lock state (0, 1 or 2; others are refused). Setting 0
  // after a boot also ends the boot lock and posts the first unlock.
  static bool setLockState(int state);
  // "locking", then after `graceSeconds` "locked", unless the state was
  // changed meanwhile (then that state stays). False when the state files
  // cannot be written.
  static bool lock(double graceSeconds);
  // A simulated boot: locked and not yet unlocked since boot.
  static bool reboot();
  static bool setContentProtectionFormatted(bool formatted);
};

}  // namespace plat
