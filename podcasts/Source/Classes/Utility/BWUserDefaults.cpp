/*
 * Typed access to one preferences domain. Reads all go through objectForKey, which puts the stored
 * value before the registered default, and the getters then convert whatever kind they find;
 * writes and removals all go through setObject.
 */
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

#include "platform/prefs/Preferences.h"
#include "platform/value/SaturatingCast.h"
#include "podcasts/Source/BWConstants.h"

using plat::Kind;

namespace {
constexpr const char* kUser = "mobile";
}

plat::ValueRef BWUserDefaults::objectForKey(std::string_view key) {
  if (auto v = plat::prefs::copyValue(BWConstants::kApplicationIdentifier, key, kUser)) return v;
  return plat::prefs::copyRegisteredValue(BWConstants::kApplicationIdentifier, key);
}

// Text is read by std::stod, which accepts a leading number: "12abc" gives 12, while "many" or a
// value out of range throws and gives 0.
double BWUserDefaults::doubleForKey(std::string_view key) {
  plat::ValueRef v = objectForKey(key);
  if (!v) return 0;
  if (v->is(Kind::Boolean)) return v->boolValue() ? 1 : 0;
  if (v->is(Kind::String)) {
    try {
      return std::stod(v->str());
    } catch (...) {
      return 0;
    }
  }
  double d = 0;
  v->numberAs(d);
  return d;
}

int64_t BWUserDefaults::integerForKey(std::string_view key) {
  plat::ValueRef v = objectForKey(key);
  if (!v) return 0;
  if (v->is(Kind::Boolean)) return v->boolValue();
  int64_t n = 0;
  // A number kept as text may be huge or "nan": saturated, as a stored number is.
  if (v->is(Kind::String)) return plat::saturatingCast<int64_t>(doubleForKey(key));
  v->numberAs(n);  // truncates toward zero
  return n;
}

// Compared as a double, so a stored 0.5 is true even though integerForKey reads it as 0.
bool BWUserDefaults::boolForKey(std::string_view key) { return doubleForKey(key) != 0; }

void BWUserDefaults::setObject(std::string_view key, plat::ValueRef value) {
  plat::prefs::setValue(BWConstants::kApplicationIdentifier, key, std::move(value), kUser);
}

bool BWUserDefaults::synchronize() { return plat::prefs::synchronize(BWConstants::kApplicationIdentifier, kUser); }

void BWUserDefaults::registerDefaults(const plat::Value& defaults) {
  plat::prefs::registerDefaults(BWConstants::kApplicationIdentifier, defaults);
}
