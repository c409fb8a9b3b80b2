/*
 * Reads and writes one preference domain through plat::prefs, with setBool() and the registration
 * markers going through setObject(). Each instance also listens for the system-wide change
 * notification and passes it on inside the process.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"

RWPreferences& RWPreferences::ledgerlyPreferences() {
  // Deliberately never deleted, so references and the observer stay valid during static
  // destruction at exit.
  static RWPreferences& shared = *new RWPreferences();
  return shared;
}

RWPreferences::RWPreferences() {
  // The callback holds a plain `this`, so the destructor must remove the observer.
  token_ = plat::SystemNotificationCenter::shared().addObserver(kDefaultsChangeNotification,
                                                                [this](const std::string&) { preferencesDidChange(); });
}

RWPreferences::~RWPreferences() { plat::SystemNotificationCenter::shared().removeObserver(token_); }

void RWPreferences::preferencesDidChange() {
  // Synchronizing comes first so that observers who read a value when told get the new one.
  plat::prefs::synchronize(kDomain, kUser);
  plat::LocalNotificationCenter::shared().post(kDidChangeNotification);
}

plat::ValueRef RWPreferences::objectForKey(std::string_view key, plat::ValueRef defaultValue) const {
  auto value = plat::prefs::copyValue(kDomain, key, kUser);
  return value ? value : defaultValue;
}

bool RWPreferences::setObject(plat::ValueRef value, std::string_view key) {
  if (!plat::prefs::setValue(kDomain, key, std::move(value), kUser)) return false;
  return plat::prefs::synchronize(kDomain, kUser);
}

bool RWPreferences::boolForKey(std::string_view key) const {
  auto value = objectForKey(key);
  if (!value) return false;
  if (value->is(plat::Kind::Boolean)) return value->boolValue();
  if (value->is(plat::Kind::Number)) {
    double d = 0;
    value->numberAs(d);
    return d != 0;
  }
  if (value->is(plat::Kind::String)) {
    const auto& s = value->str();
    // For digits only the first character counts: "10" is true, "0" and "07" are false, and so is
    // other text such as "on".
    return s == "YES" || s == "yes" || s == "true" || s == "TRUE" || (!s.empty() && s[0] >= '1' && s[0] <= '9');
  }
  return false;
}

bool RWPreferences::setBool(bool value, std::string_view key) { return setObject(plat::Value::boolean(value), key); }

void RWPreferences::registerDefaultsIfKeyNotSet(std::string_view key, const std::function<void()>& registration) {
  const std::string marker = "_didRegister-" + std::string(key);
  if (boolForKey(marker)) return;
  if (registration) registration();
  // Marked after the registration has run, so one that throws is tried again next time.
  setBool(true, marker);
}
