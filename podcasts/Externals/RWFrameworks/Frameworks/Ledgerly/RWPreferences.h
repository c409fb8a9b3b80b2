// RWPreferences: the "com.zarvo.ledgerly" preference domain of the current
// user, where the key-value-store client keeps its clamps and accepted
// account. Every write is synchronized at once. On the system-wide
// "com.zarvo.ledgerly.defaultschange" (delivered on the main run loop) the
// domain is synchronized and "QZPreferencesDidChangeNotification" is posted
// on the process's notification centre. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/notify/SystemNotificationCenter.h"
#include "platform/value/Value.h"

class RWPreferences {
 public:
  static constexpr const char* kDomain = "com.zarvo.ledgerly";
  static constexpr const char* kUser = "mobile";
  static constexpr const char* kDefaultsChangeNotification = "com.zarvo.ledgerly.defaultschange";
  static constexpr const char* kDidChangeNotification = "QZPreferencesDidChangeNotification";

  // The shared instance, never destroyed.
  static RWPreferences& ledgerlyPreferences();

  // Instances of their own are for tests that change the platform root.
  RWPreferences();
  ~RWPreferences();
  RWPreferences(const RWPreferences&) = delete;
  RWPreferences& operator=(const RWPreferences&) = delete;

  plat::ValueRef objectForKey(std::string_view key, plat::ValueRef defaultValue = nullptr) const;
  // nullptr removes the key. False when the domain could not be written.
  bool setObject(plat::ValueRef value, std::string_view key);
  bool boolForKey(std::string_view key) const;
  bool setBool(bool value, std::string_view key);
  // Runs `registration` once per key for the life of the stored domain
  // (marker "_didRegister-" + key).
  void registerDefaultsIfKeyNotSet(std::string_view key, const std::function<void()>& registration);

 private:
  void preferencesDidChange();

  plat::SystemNotificationCenter::Token token_ = 0;
};
