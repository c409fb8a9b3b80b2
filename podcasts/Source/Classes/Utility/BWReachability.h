// BWReachability: the application's one view of the network: whether the
// internet can be used and through what, airplane mode, whether this
// application may use cellular data, and why there is no internet.
//
// Made on the main thread (it starts its route notifier on the main run
// loop); updates run on the main queue. Airplane mode is the system-wide
// state word "com.zarvo.radios.airplanemode" (non-zero: on), watched by
// name; the cellular policy is "not allowed" on a device without a cellular
// radio (the simulated TV device has none), else the setting
// "BWCellularDataEnabled" of the application's defaults (on unless set off).
//
// Observers are held weakly and are called on the updating thread after
// every reachability update, also when nothing changed. Alerts are shown
// through the in-app alert model (plat::ui::AlertCenter), logged and kept
// (lastAlert); there is no settings application, so its page is only logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class RWMReachability;

class BWReachabilityObserver {
 public:
  virtual ~BWReachabilityObserver() = default;
  virtual void reachabilityChangedFrom(bool from, bool to) = 0;
};

class BWReachability {
 public:
  static constexpr const char* kAirplaneModeChangedNotification = "BWAirplaneModeChangedNotification";
  static constexpr const char* kAirplaneModeStateName = "com.zarvo.radios.airplanemode";
  static constexpr const char* kCellularDataSettingKey = "BWCellularDataEnabled";

  // Main thread on first call.
  static BWReachability& sharedInstance();
  BWReachability(const BWReachability&) = delete;
  BWReachability& operator=(const BWReachability&) = delete;

  bool isReachable() const { return reachable_; }
  int64_t networkStatus() const { return networkStatus_; }
  bool isAirplaneModeEnabled() const { return airplaneModeEnabled_; }
  bool isGlobalCellularEnabled() const { return globalCellularEnabled_; }

  void addObserver(const std::shared_ptr<BWReachabilityObserver>& observer);
  void removeObserver(const std::shared_ptr<BWReachabilityObserver>& observer);

  uint64_t reasonForNoInternet() const;
  std::optional<std::string> reasonTextForNoInternet() const;
  bool showInternetUnreachableDialog() { return showInternetUnreachableDialogWithAcknowledmentBlock(nullptr); }
  bool showInternetUnreachableDialogWithAcknowledmentBlock(std::function<void()> completion);

  void airplaneModeChanged() { _updateAirplaneMode(); }

  void _updateReachability();
  void _updateAirplaneMode();
  void _updateGlobalCellular();
  void _applicationWillForeground();
  void _showAlertForInternetUnavailableReason(uint64_t reason, std::function<void()> completion);

  // The alert last shown: {"title", "message"?, "buttons", "settingsPage"?}.
  plat::ValueRef lastAlert() const;
  // {"reachable", "status", "reason", "reasonText", "airplaneMode", "cellularEnabled"}.
  plat::ValueRef statusValue() const;

  // Pure rules, for the settings given.
  static bool reachableFor(int64_t status, bool globalCellularEnabled);
  static uint64_t reasonFor(int64_t status, bool airplaneMode, bool globalCellularEnabled, bool deviceSupportsCellular);

 private:
  BWReachability();
  static bool deviceSupportsCellularData();
  void queueUpdates();

  std::mutex observersMutex_;
  std::vector<std::weak_ptr<BWReachabilityObserver>> callbacks_;
  std::unique_ptr<RWMReachability> reachability_;
  uint64_t reachabilityToken_ = 0;
  uint64_t radiosToken_ = 0;
  // Written on the main thread, read from any (the player asks whether an
  // item can play from its own queue).
  std::atomic<int64_t> networkStatus_{0};
  std::atomic<bool> reachable_{false};
  std::atomic<bool> airplaneModeEnabled_{false};
  std::atomic<bool> globalCellularEnabled_{false};
  mutable std::mutex alertMutex_;
  plat::ValueRef lastAlert_;
};
