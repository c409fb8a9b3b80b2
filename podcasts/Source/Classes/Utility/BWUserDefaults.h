// BWUserDefaults: the application's user defaults ("com.zarvo.podcasts" of
// the mobile user), read as the stored value over the registered default.
// Numbers read as the width asked for (a stored 3.9 reads as 3 for an
// integer); a missing key reads as 0 / NO. A write is seen in this process
// at once and reaches the file with the next synchronize (the application
// does one as it terminates). Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/value/Value.h"

class BWUserDefaults {
 public:
  static plat::ValueRef objectForKey(std::string_view key);
  static int64_t integerForKey(std::string_view key);
  static double doubleForKey(std::string_view key);
  static bool boolForKey(std::string_view key);

  static void setObject(std::string_view key, plat::ValueRef value);
  static void setBool(std::string_view key, bool value) { setObject(key, plat::Value::boolean(value)); }
  static void setDouble(std::string_view key, double value) { setObject(key, plat::Value::float64(value)); }
  static void setInteger(std::string_view key, int64_t value) { setObject(key, plat::Value::int64(value)); }
  static void removeObject(std::string_view key) { setObject(key, nullptr); }
  // Writes the changes not yet in the file; false when the write failed.
  static bool synchronize();
  // Registers defaults in the registration domain (stored values win).
  static void registerDefaults(const plat::Value& defaults);
};
