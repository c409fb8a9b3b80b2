/*
 * Shows an alert as a D-Bus notification and turns the server's signals back into alert answers.
 * show() connects if need be, asks the current server for its capabilities, sends Notify and
 * records the returned id with the alert and its buttons. Signals are read in drain(), where
 * handleLocked() matches them to a recorded id under the mutex and the answers are delivered after
 * it is released. An entry leaves the table with its first accepted answer, with close(), or with
 * the connection, so a later signal for that id finds nothing.
 */
#include "platform/alert/DesktopNotifications.h"

#include <dbus/dbus.h>

#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/alert/Alert.h"
#include "platform/dbus/BusConnection.h"
#include "platform/syslog/Syslog.h"
#include "platform/value/Value.h"

namespace plat::alert {

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
// Bounds each blocking call separately. show() makes up to three in a row (name owner,
// GetCapabilities, Notify) with the mutex held, so drain() and other callers may wait for all of
// them.
constexpr int kCallTimeoutMs = 5000;

void logError(const std::string& text) { plat::syslog::write(plat::syslog::kError, "alert: " + text + "\n"); }

// Response bit for each action key.
constexpr unsigned kOffersDefault = 1u << kResponseDefault;
// The bits record which buttons one alert has. An alert with only an alternate and an other button
// stores kOffersAlternate | kOffersOther, and a "default" action then tests a bit that is clear.
constexpr unsigned kOffersAlternate = 1u << kResponseAlternate;
constexpr unsigned kOffersOther = 1u << kResponseOther;

// The keys must stay the same as those show() puts in the action list, since the server sends them
// back verbatim.
bool responseForKey(const char* key, unsigned long& response) {
  if (std::strcmp(key, "default") == 0) {
    response = kResponseDefault;
  } else if (std::strcmp(key, "alternate") == 0) {
    response = kResponseAlternate;
  } else if (std::strcmp(key, "other") == 0) {
    response = kResponseOther;
  } else {
    // `response` is left as the caller set it, so it may be used only when the result is true.
    return false;
  }
  return true;
}

using plat::dbus::MessageRef;

}  // namespace

struct DesktopNotifications::State {
  struct Shown {
    // Weak, so the table does not keep an alert alive. An entry can outlast its alert; lock() then
    // gives null and the answer is dropped.
    std::weak_ptr<Alert> alert;
    unsigned offered = 0;
  };

  // Guards the three members below. Methods whose names end in Locked expect it to be held, and it
  // is not recursive, so nothing called under it may come back through show(), close() or drain().
  std::mutex mutex;
  std::shared_ptr<plat::dbus::BusConnection> bus;
  std::string owner;  // unique name of the server's connection
  // Keyed by the id the server returned from Notify. Ids mean something only on the current
  // connection, which is why disconnectLocked() empties the map.
  std::map<uint32_t, Shown> shown;

  // The alerts shown on the connection are added to `lost`: no answer can
  // reach them any more.
  void disconnectLocked(std::vector<std::shared_ptr<Alert>>& lost) {
    bus.reset();
    owner.clear();
    for (auto& [id, entry] : shown) {
      if (std::shared_ptr<Alert> alert = entry.alert.lock()) lost.push_back(std::move(alert));
    }
    shown.clear();
  }

  // A connection to the bus at `busAddress`, made (or remade when the
  // address changed or the bus went away) as needed.
  bool connectLocked(const std::string& busAddress, std::vector<std::shared_ptr<Alert>>& lost) {
    // An unchanged address is not enough: a connection whose bus has gone is dropped as well, and
    // its alerts go to `lost` before the new one is opened.
    if (bus && busAddress == bus->address() && bus->isConnected()) return true;
    disconnectLocked(lost);
    // Without a watched connection an answer read along with a reply would
    // never be seen, so the alert is a file instead.
    bus = plat::dbus::BusConnection::open(busAddress, [this] { drain(); });
    if (!bus) return false;
    // No sender in the rules: every such signal reaches us, and the owner
    // check below decides, so a signal from another connection is seen and
    // logged.
    dbus_bus_add_match(bus->raw(), "type='signal',interface='org.freedesktop.Notifications'", nullptr);
    // With a null error argument libdbus does not wait for the bus to confirm a rule. Both are
    // still in force before Notify, because the bus handles one connection's messages in order.
    dbus_bus_add_match(bus->raw(),
                       "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'",
                       nullptr);
    return true;
  }

  // The unique name owning the server name; empty when none.
  std::string nameOwnerLocked() { return bus->nameOwner(kServerName, kCallTimeoutMs); }

  bool hasActionsLocked(const std::string& server) {
    // Addressed to the unique name, not the well-known one, so the capabilities come from the same
    // connection that Notify will go to, even if the name changes hands in between.
    MessageRef call(dbus_message_new_method_call(server.c_str(), kServerPath, kServerInterface, "GetCapabilities"));
    MessageRef reply = bus->call(call.get(), kCallTimeoutMs);
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
    DBusMessageIter iter, array;
    // The reply's shape is the server's choice, so it is checked before recursing; anything but an
    // array of strings counts as having no actions.
    if (!dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_STRING) {
      return false;
    }
    dbus_message_iter_recurse(&iter, &array);
    // The argument type turns invalid past the last element, which ends the loop, also for an
    // empty array.
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
      const char* capability = nullptr;
      dbus_message_iter_get_basic(&array, &capability);
      if (capability && std::strcmp(capability, "actions") == 0) return true;
      dbus_message_iter_next(&array);
    }
    return false;
  }

  // Main thread: reads what the bus sent and delivers accepted answers.
  void drain() {
    // Both lists live outside the locked scope. Delivering, or dropping the last reference to an
    // alert, can lead to close(), which takes the same mutex.
    std::vector<std::pair<std::shared_ptr<Alert>, unsigned long>> answers;
    std::vector<std::shared_ptr<Alert>> lost;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!bus) return;
      if (!bus->readPending([&](DBusMessage* message) { handleLocked(message, answers); })) {
        logError("session bus connection lost");
        // Answers read before the loss are kept. Their entries are already erased, so they are
        // delivered as answered and not added to `lost`.
        disconnectLocked(lost);
      }
    }
    for (auto& [alert, response] : answers) alert->deliver(response);
    for (auto& alert : lost) alert->deliver(kResponseCancel);
  }

  void handleLocked(DBusMessage* message, std::vector<std::pair<std::shared_ptr<Alert>, unsigned long>>& answers) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    const char* senderName = dbus_message_get_sender(message);
    const std::string sender = senderName ? senderName : "";
    if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
      const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
      // The sender is tested here too, because a signal addressed directly to this connection
      // arrives without matching any rule.
      if (sender == "org.freedesktop.DBus" &&
          dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
          std::strcmp(name, kServerName) == 0) {
        // The new owner is an empty string when the name is given up, and the check below then
        // refuses every answer until another connection takes the name. Entries stay, so a
        // successor can answer them under the same id.
        owner = newOwner;
      }
      return;
    }
    const bool invoked = dbus_message_is_signal(message, kServerInterface, "ActionInvoked");
    const bool closed = dbus_message_is_signal(message, kServerInterface, "NotificationClosed");
    if (!invoked && !closed) return;
    // The test for an empty owner is needed on its own: a message with no sender would otherwise
    // compare equal to an empty owner.
    if (owner.empty() || sender != owner) {
      logError("ignoring " + std::string(invoked ? "ActionInvoked" : "NotificationClosed") + " from " +
               (sender.empty() ? std::string("an unnamed sender") : sender) +
               ", which does not own the notification server name");
      return;
    }
    dbus_uint32_t id = 0;
    // Stays as it is for NotificationClosed; only an accepted action key replaces it.
    unsigned long response = kResponseCancel;
    if (invoked) {
      const char* key = nullptr;
      if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                 DBUS_TYPE_INVALID)) {
        logError("ignoring a malformed ActionInvoked signal");
        return;
      }
      // The id is looked up before the key is judged, so actions on other programs' notifications
      // pass without a log line.
      auto it = shown.find(id);
      if (it == shown.end()) return;  // not one of ours
      // A refused key leaves the entry in place, and the alert can still be answered by a later
      // signal.
      if (!responseForKey(key, response) || !(it->second.offered & (1u << response))) {
        logError("ignoring action \"" + escapeForDisplay(key) + "\" for notification " + std::to_string(id));
        return;
      }
    } else {
      // Read only to check the signal's arguments. Whatever the reason, a closing counts as a
      // cancel.
      dbus_uint32_t reason = 0;
      if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID)) {
        logError("ignoring a malformed NotificationClosed signal");
        return;
      }
    }
    auto it = shown.find(id);
    if (it == shown.end()) return;  // not ours, or answered already
    std::shared_ptr<Alert> alert = it->second.alert.lock();
    // Erasing here makes the first answer final: a NotificationClosed that follows an
    // ActionInvoked for the same id stops at the lookup above.
    shown.erase(it);
    if (alert) answers.emplace_back(std::move(alert), response);
  }
};

DesktopNotifications& DesktopNotifications::shared() {
  static DesktopNotifications* instance = new DesktopNotifications();  // lives until the process ends
  return *instance;
}

// Sets up libdbus locking before this class opens a connection, since show() and close() may run
// on other threads than the main loop.
DesktopNotifications::DesktopNotifications() : state_(std::make_unique<State>()) { dbus_threads_init_default(); }

// One pass over the input, so an ampersand that was just inserted is not escaped again: "R&D", 3
// bytes, becomes "R&amp;D", 7 bytes. Bytes of multi-byte UTF-8 characters match no case and are
// copied unchanged.
std::string DesktopNotifications::escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

uint32_t DesktopNotifications::show(const std::shared_ptr<Alert>& alert) {
  if (const char* mode = std::getenv("PLATFORM_ALERTS"); mode && std::strcmp(mode, "files") == 0) return 0;
  const char* busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!busAddress || !*busAddress) return 0;
  State& s = *state_;
  // Alerts of a connection replaced here are cancelled once the lock is let
  // go: the last reference to one may go with it, and its withdrawal locks.
  struct Lost {
    std::vector<std::shared_ptr<Alert>> alerts;
    ~Lost() {
      for (auto& alert : alerts) alert->deliver(kResponseCancel);
    }
  } lost;
  // Must be declared after `lost`: locals are destroyed in reverse order, so the mutex is released
  // before the cancels are delivered, on the early returns too.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.connectLocked(busAddress, lost.alerts)) return 0;
  std::string owner = s.nameOwnerLocked();
  if (owner.empty() || !s.hasActionsLocked(owner)) {
    // The blocking calls may have taken signals for earlier alerts off the socket, which then need
    // not become readable again.
    s.bus->signalDrain();  // anything read meanwhile
    return 0;
  }

  const Alert::Options& o = alert->options();
  // D-Bus strings must be valid UTF-8; the texts are the caller's.
  auto text = [](const std::string& t) { return Value::isValidUtf8(t) ? t : escapeForDisplay(t); };
  const std::string summary = text(o.header);
  // Validity comes first, then escaping, which adds only ASCII and so keeps the text valid.
  const std::string body = escapeMarkup(text(o.message));
  std::vector<std::pair<std::string, std::string>> actions;
  unsigned offered = 0;
  if (!o.noDefaultButton) {
    // The default button is present unless switched off and falls back to "OK"; the other two
    // exist only when they have a label.
    actions.emplace_back("default", o.defaultButton.empty() ? "OK" : text(o.defaultButton));
    offered |= kOffersDefault;
  }
  if (!o.alternateButton.empty()) {
    actions.emplace_back("alternate", text(o.alternateButton));
    offered |= kOffersAlternate;
  }
  if (!o.otherButton.empty()) {
    actions.emplace_back("other", text(o.otherButton));
    offered |= kOffersOther;
  }

  MessageRef call(dbus_message_new_method_call(owner.c_str(), kServerPath, kServerInterface, "Notify"));
  DBusMessage* notify = call.get();
  const char* appName = program_invocation_short_name;
  dbus_uint32_t replacesId = 0;
  const char* icon = "";
  const char* summaryText = summary.c_str();
  const char* bodyText = body.c_str();
  dbus_int32_t expireTimeout = 0;  // never
  DBusMessageIter iter, array, dict;
  // The appends must follow Notify's signature, susssasa{sv}i: name, replaced id, icon, summary,
  // body, actions, hints, timeout.
  dbus_message_iter_init_append(notify, &iter);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &appName);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &replacesId);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &icon);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &summaryText);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &bodyText);
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &array);
  // Keys and labels alternate in one flat array, for example "alternate", "Don't Allow", "other",
  // "OK".
  for (const auto& [key, label] : actions) {
    const char* k = key.c_str();
    const char* l = label.c_str();
    dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &k);
    dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &l);
  }
  dbus_message_iter_close_container(&iter, &array);
  // No hints are sent, but the signature still needs the empty dictionary.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
  dbus_message_iter_close_container(&iter, &dict);
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &expireTimeout);

  std::string error;
  MessageRef reply = s.bus->call(notify, kCallTimeoutMs, &error);
  dbus_uint32_t id = 0;
  // An id of 0 counts as a refusal, because show() returns 0 to mean that the alert must use
  // files.
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID) || id == 0) {
    logError("notification server refused the alert: " + (error.empty() ? std::string("no notification id") : error));
    s.bus->signalDrain();
    return 0;
  }
  // Recorded under the same lock that covered the call. An answer that overtook the reply waits in
  // the queue until drain() gets the mutex, and by then finds its entry.
  s.owner = owner;
  s.shown[id] = State::Shown{alert, offered};
  // Signals read while waiting for the replies sit in the connection's queue.
  s.bus->signalDrain();
  return id;
}

void DesktopNotifications::close(uint32_t id) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // The erase comes first in the condition, so the entry goes even when there is no bus to tell.
  // An id already answered, or never shown, sends nothing.
  if (s.shown.erase(id) == 0 || !s.bus || s.owner.empty()) return;
  MessageRef call(dbus_message_new_method_call(s.owner.c_str(), kServerPath, kServerInterface, "CloseNotification"));
  dbus_uint32_t value = id;
  dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  dbus_message_set_no_reply(call.get(), TRUE);
  s.bus->send(call.get());
}

}  // namespace plat::alert
