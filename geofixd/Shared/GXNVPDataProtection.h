// GXNVPDataProtection: the file protection class requested for a name/value
// file written by GXNameValuePair::saveToBinaryFile (and the common writer).
//
// The classes describe when a file may be read on a device with a keybag.
// Linux has no per-file protection classes yet, so the writer accepts every
// value, treats unknown values as kGXNVPDataProtectionNone and writes the file
// with the ordinary mode 0644 whatever the class.
//
//   store.saveToBinaryFile(path, kGXNVPDataProtectionCompleteUntilFirstUserAuthentication);
#pragma once

enum GXNVPDataProtection : int {
  // Readable only while the device is unlocked.
  kGXNVPDataProtectionComplete = 0,
  // Readable from the first unlock after start-up on.
  kGXNVPDataProtectionCompleteUntilFirstUserAuthentication = 1,
  // No class requested: the platform's default.
  kGXNVPDataProtectionNone = 2,
};
