// plat::alert::DesktopNotifications: shows alerts through a desktop
// notification server (org.freedesktop.Notifications on the session bus)
// where one exists; otherwise alerts stay pending alert files.
//
// Contract:
// - show() is used when the environment has DBUS_SESSION_BUS_ADDRESS,
//   PLATFORM_ALERTS is not "files", and the bus has an owner of
//   "org.freedesktop.Notifications" whose capabilities include "actions".
//   It returns the notification id, or 0 when the alert must use files.
// - The summary is the header; the body is the message as plain text (&, <
//   and > escaped, since servers may read markup); the actions are the
//   alert's buttons ("default", "alternate", "other"); it never expires.
// - Answers come as ActionInvoked (the button) or NotificationClosed without
//   an action (kResponseCancel), accepted only from the unique bus name that
//   owns the server name (looked up at show time, followed through
//   NameOwnerChanged); signals from any other connection are logged and
//   ignored. They are read on the main run loop and handed to
//   Alert::deliver() there.
// - When the bus connection is lost (or replaced for another bus address),
//   every alert shown on it is answered kResponseCancel, since no answer can
//   reach it any more.
// - close() withdraws a notification (CloseNotification); no answer follows.
// - All members are thread-safe.
//
//   uint32_t id = DesktopNotifications::shared().show(alert);
//   if (id == 0) { ... write the pending alert file ... }
//   DesktopNotifications::shared().close(id);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::alert {

class Alert;

class DesktopNotifications {
 public:
  static DesktopNotifications& shared();

  uint32_t show(const std::shared_ptr<Alert>& alert);
  void close(uint32_t id);

  // `text` with &, < and > as entities.
  static std::string escapeMarkup(std::string_view text);

  struct State;

 private:
  DesktopNotifications();
  std::unique_ptr<State> state_;
};

}  // namespace plat::alert
