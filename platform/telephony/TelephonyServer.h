// plat::telephony::TelephonyServer / TelephonyConnection: the stand-in for the
// platform's telephony server, a recorded radio that replays a
// TelephonyRecording.
//
// Contract: one server per process (shared()). start() loads the recording
// "<name>.plist" from "/System/Library/Telephony/Recordings" under the
// platform root (an empty or unreadable name falls back to the default
// recording shipped with the platform); problems in the recording are logged
// to stderr and skipped. stop() models the server going away: every
// connection gets kConnectionInvalidated and stays alive; a later start()
// sends kDaemonReady on the same connections. Connections can only be created
// while the server runs. Callbacks run synchronously on the thread that calls
// start()/stop()/post(), never under the server's lock. Thread safe.
//
//   auto conn = TelephonyConnection::create([](const std::string& name, plat::ValueRef info) {});
//   plat::ValueRef cells; bool valid = false;
//   if (conn && conn->copyCellMonitor(cells, valid)) ...
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/telephony/TelephonyRecording.h"
#include "platform/value/Value.h"

namespace plat::telephony {

inline constexpr const char* kDaemonReadyNotification = "telephony.daemon-ready";
inline constexpr const char* kConnectionInvalidatedNotification = "telephony.connection-invalidated";
inline constexpr const char* kRadioTransmitNotification = "telephony.radio-transmit";
inline constexpr const char* kConfigurationRefreshNotification = "telephony.configuration-refresh";
inline constexpr const char* kCellMonitorUpdateNotification = "telephony.cell-monitor-update";
inline constexpr const char* kRecordingsDirectory = "/System/Library/Telephony/Recordings";

class TelephonyConnection;

// A registration-notification assertion: while it lives, a serving-cell change
// may wake the device. Release by dropping the last reference.
class WakeAssertion {
 public:
  explicit WakeAssertion(std::string name);
  ~WakeAssertion();
  WakeAssertion(const WakeAssertion&) = delete;
  WakeAssertion& operator=(const WakeAssertion&) = delete;
  const std::string& name() const { return fName; }
  // Assertions alive in the process.
  static int liveCount();

 private:
  std::string fName;
};

class TelephonyServer {
 public:
  static TelephonyServer& shared();

  // `recording`: a recording name, empty for the default. False when not even
  // the default recording can be read (the server then runs with no cells).
  bool start(const std::string& recording = {});
  void stop();
  bool isRunning() const;
  // Replay position in seconds since start (the recording's clock).
  void setTime(double seconds);
  // Sends `name` to every connection registered for it (the lifecycle names
  // reach every connection).
  void post(const std::string& name, ValueRef info);

  // Used by TelephonyConnection.
  bool copyCellMonitor(ValueRef& cells) const;
  bool copyRegistration(std::string& status, std::string& technology) const;

 private:
  friend class TelephonyConnection;

// A registration-notification assertion: while it lives, a serving-cell change
// may wake the device. Release by dropping the last reference.
class WakeAssertion {
 public:
  explicit WakeAssertion(std::string name);
  ~WakeAssertion();
  WakeAssertion(const WakeAssertion&) = delete;
  WakeAssertion& operator=(const WakeAssertion&) = delete;
  const std::string& name() const { return fName; }
  // Assertions alive in the process.
  static int liveCount();

 private:
  std::string fName;
};
  void attach(const std::shared_ptr<TelephonyConnection>& connection);

  mutable std::mutex fMutex;
  bool fRunning = false;
  double fTime = 0;
  TelephonyRecording fRecording;
  std::vector<std::weak_ptr<TelephonyConnection>> fConnections;
};

class TelephonyConnection {
 public:
  using Callback = std::function<void(const std::string& name, ValueRef info)>;
  // Null while the server is not running.
  static std::shared_ptr<TelephonyConnection> create(Callback callback);

  bool registerNotification(const std::string& name);
  bool unregisterNotification(const std::string& name);
  bool isRegistered(const std::string& name) const;
  // False while the server is away; `valid` tells whether the monitor runs.
  bool copyCellMonitor(ValueRef& cells, bool& valid) const;
  bool copyRegistration(std::string& status, std::string& technology) const;
  // Null while the server is away.
  std::shared_ptr<WakeAssertion> createWakeAssertion(const std::string& name) const;

  void deliver(const std::string& name, ValueRef info);

 private:
  explicit TelephonyConnection(Callback callback) : fCallback(std::move(callback)) {}
  Callback fCallback;
  mutable std::mutex fMutex;
  std::vector<std::string> fNames;
};

}  // namespace plat::telephony
