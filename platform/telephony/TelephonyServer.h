// plat::telephony::TelephonyServer / TelephonyConnection: the stand-in for the
// platform's telephony server, a recorded radio that replays a
// TelephonyRecording, served on the named stream channel
// "com.zarvo.telephony" (<root>/run/com.zarvo.telephony; messages in
// TelephonyWire.h).
//
// Contract: one server per process (shared()), normally run inside the
// daemon. start() loads the recording "<name>.plist" from
// "/System/Library/Telephony/Recordings" under the platform root (an empty or
// unreadable name falls back to the default recording shipped with the
// platform; problems are logged to stderr and skipped) and listens. stop()
// models the server going away: it closes the socket and every connection.
// A TelephonyConnection survives that: it reports kConnectionInvalidated,
// reconnects every kReconnectInterval and reports kDaemonReady on the same
// object once the server is back, with its registrations restored.
// Connections can only be created while a server listens. The server also
// keeps what its connections asked of it that has no cell data: the
// temperature-report period, a count of baseband state dumps, camp-only
// requests, network-time fetches (with their mode) and modem resets, which
// it records and never acts on (readable for tests); it carries no calls. It
// answers the modem queries from the recording (a key the recording lacks is
// refused), announces a refreshed cell monitor when asked (the
// cell-monitor-update notification, after the answer) and keeps a
// cell-tracking list, seeded from the recording, with the recording's limit:
// an add beyond it answers a failed flag. On either side, bytes on the
// channel that do not read are dropped with a line on stderr; bytes that do
// not frame close the connection.
//
// Threads: requests of a connection are synchronous round trips (at most
// kRequestTimeout) and must not be made from its callback. Callbacks run on
// the connection's own delivery thread, one at a time, in arrival order.
// Both classes are thread safe.
//
//   auto conn = TelephonyConnection::create([](const std::string& name, plat::ValueRef info) {});
//   plat::ValueRef cells; bool valid = false;
//   if (conn && conn->copyCellMonitor(cells, valid)) ...
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/ipc/Frame.h"
#include "platform/telephony/TelephonyRecording.h"
#include "platform/value/Value.h"

namespace plat {
class SerialQueue;
class TimerSource;
namespace ipc {
class StreamConnection;
class StreamListener;
}  // namespace ipc
}  // namespace plat

namespace plat::telephony {

inline constexpr const char* kDaemonReadyNotification = "telephony.daemon-ready";
inline constexpr const char* kConnectionInvalidatedNotification = "telephony.connection-invalidated";
inline constexpr const char* kRadioTransmitNotification = "telephony.radio-transmit";
inline constexpr const char* kConfigurationRefreshNotification = "telephony.configuration-refresh";
inline constexpr const char* kCellMonitorUpdateNotification = "telephony.cell-monitor-update";
// Posted by the server when the registration state changes, and when a new
// carrier's settings are in place.
inline constexpr const char* kRegistrationStatusNotification = "com.zarvo.telephony.registration-status";
inline constexpr const char* kCarrierBundleNotification = "com.zarvo.telephony.carrier-bundle";
// The emergency situation: posted as the recording's emergency entries play
// (the call starts or ends; callback mode begins; it ends). Radio module
// reset is posted by post() alone. E911-over-LTE changes post nothing.
inline constexpr const char* kEmergencyCallStatusNotification = "telephony.emergency-call-status";
inline constexpr const char* kEmergencyCallbackModeNotification = "telephony.emergency-callback-mode";
inline constexpr const char* kEmergencyCallbackModeStatusNotification = "telephony.emergency-callback-mode-status";
inline constexpr const char* kRadioModuleResetNotification = "telephony.radio-module-reset";
inline constexpr const char* kRecordingsDirectory = "/System/Library/Telephony/Recordings";

class TelephonyConnection;

// A registration-notification assertion: while it lives, a serving-cell change
// may wake the device. Release by dropping the last reference.
class WakeAssertion {
 public:
  explicit WakeAssertion(std::string name, std::weak_ptr<TelephonyConnection> connection = {});
  ~WakeAssertion();
  WakeAssertion(const WakeAssertion&) = delete;
  WakeAssertion& operator=(const WakeAssertion&) = delete;
  const std::string& name() const { return fName; }
  // Assertions alive in the process.
  static int liveCount();

 private:
  std::string fName;
  std::weak_ptr<TelephonyConnection> fConnection;
};

class TelephonyServer {
 public:
  static TelephonyServer& shared();

  // `recording`: a recording name, empty for the default. False when not even
  // the default recording can be read (the server then runs with no cells)
  // or the socket cannot be served. While running, only the recording is
  // replaced.
  bool start(const std::string& recording = {});
  void stop();
  bool isRunning() const;
  // Replay position in seconds since start (the recording's clock). It runs
  // with plat::Clock from 0 at start; setTime moves it to `seconds`, from
  // where it runs on. As it passes them the recording's modem events play,
  // in order and each at its time: a registration change posts
  // kRegistrationStatusNotification, a carrier change
  // kCarrierBundleNotification, a baseband message reaches the
  // BasebandController references; the cell monitor answers the frame of
  // the position.
  void setTime(double seconds);
  // The same changes at once (tests): the registration state becomes
  // `status` (nullopt: unreadable) and the notification is posted.
  void setRegistrationStatus(const std::optional<std::string>& status);
  void postBasebandMessage(uint32_t messageType);
  // Sends `name` to every connection registered for it; answers how many
  // connections it was sent to.
  size_t post(const std::string& name, ValueRef info);

  // The period of the temperature reports the connections asked for (0: off).
  int temperaturePeriod() const;
  // Baseband state dumps asked for since the process started.
  int dumpCount() const;
  // Wake assertions the connections hold.
  int wakeAssertionCount() const;
  // The latest kKeptRequests of each below stay, so a long-running server
  // stays bounded.
  static constexpr size_t kKeptRequests = 1024;
  // Modes of the network-time fetches asked for, in order.
  std::vector<int32_t> networkTimeFetches() const;
  // Reasons of the modem resets asked for, in order.
  std::vector<std::string> modemResets() const;
  // Camp-only mode requests, in order.
  std::vector<bool> campOnlyRequests() const;
  // Add and remove requests of the tracking list received, and the cells of
  // the last one.
  int trackingModifications() const;
  ValueRef lastTrackingModification() const;
  // The tracking list as the server keeps it.
  std::vector<ValueRef> trackedCells() const;
  // Identifiers added to the server's identifier exceptions, in order.
  std::vector<std::string> identifierExceptions() const;

 private:
  struct Peer {
    std::shared_ptr<ipc::StreamConnection> connection;
    std::set<std::string> names;
    int assertions = 0;
  };
  void onConnection(std::shared_ptr<ipc::StreamConnection> connection);
  void onMessage(ipc::StreamConnection* connection, const ipc::Frame& frame);
  void onGone(ipc::StreamConnection* connection);

  void play(const TelephonyRecording::ModemEvent& event);
  // Plays the modem events the position has passed; arms the timer for the
  // next when one was played or `rearm` (armLocked: for the next event not
  // yet played).
  void playDue(bool rearm);
  double positionLocked() const;
  void armLocked(double position);

  mutable std::mutex fMutex;
  bool fRunning = false;
  // The position was fTime at fTimeSetAt (plat::Clock).
  double fTime = 0;
  Clock::time_point fTimeSetAt{};
  std::shared_ptr<TimerSource> fTimer;
  size_t fNextModemEvent = 0;
  std::optional<std::string> fRegistrationStatus;
  int fTemperaturePeriod = 0;
  int fDumps = 0;
  std::deque<int32_t> fNetworkTimeFetches;
  std::deque<std::string> fModemResets;
  std::deque<bool> fCampOnlyRequests;
  bool fTracking = false;
  std::vector<ValueRef> fTracked;
  int fTrackingModifications = 0;
  ValueRef fLastTrackingModification;
  // The emergency situation (all off at start) and the reads that fail.
  bool fInEmergencyCall = false;
  bool fCallOverWifi = false;
  bool fCallbackMode = false;
  bool fE911OverLte = false;
  std::set<std::string> fFailingQueries;
  std::deque<std::string> fIdentifierExceptions;
  // Answers one request of a peer; the server's lock is held. False refuses.
  bool answer(const std::string& request, const ValueRef& info, Peer& peer, ValueRef& reply, std::string& dumpReason);
  TelephonyRecording fRecording;
  std::shared_ptr<SerialQueue> fQueue;
  std::shared_ptr<ipc::StreamListener> fListener;
  std::map<ipc::StreamConnection*, Peer> fPeers;
};

class TelephonyConnection : public std::enable_shared_from_this<TelephonyConnection> {
 public:
  using Callback = std::function<void(const std::string& name, ValueRef info)>;
  static constexpr std::chrono::milliseconds kReconnectInterval{100};
  static constexpr std::chrono::seconds kRequestTimeout{5};

  // Null while no server listens.
  static std::shared_ptr<TelephonyConnection> create(Callback callback);
  ~TelephonyConnection();
  TelephonyConnection(const TelephonyConnection&) = delete;
  TelephonyConnection& operator=(const TelephonyConnection&) = delete;

  bool registerNotification(const std::string& name);
  bool unregisterNotification(const std::string& name);
  bool isRegistered(const std::string& name) const;
  // False while the server is away; `valid` tells whether the monitor runs.
  bool copyCellMonitor(ValueRef& cells, bool& valid) const;
  bool copyRegistration(std::string& status, std::string& technology) const;
  // Null while the server is away.
  std::shared_ptr<WakeAssertion> createWakeAssertion(const std::string& name);
  // Periodic temperature reports every `seconds` (0: off); false while the
  // server is away.
  bool setTemperaturePeriod(int seconds);
  // Dumps the baseband state with `reason`; false while the server is away.
  bool dumpBasebandState(const std::string& reason);
  // One round trip of any request of TelephonyWire.h: the reply's info (an
  // empty dictionary when it has none), or null when the server is away or
  // refused.
  ValueRef ask(const char* name, const ValueRef& info = nullptr) const { return request(name, info); }

  // For tests: runs on the attaching thread once a new stream is activated
  // and before the connection holds it, the moment in which the stream may
  // end unseen. Process-wide; null clears it.
  static void setAttachObserverForTesting(std::function<void(ipc::StreamConnection&)> observer);

 private:
  friend class WakeAssertion;
  explicit TelephonyConnection(Callback callback);
  // One round trip; the reply's info (an empty dictionary when it has none),
  // or null when the server is away or refused.
  ValueRef request(const char* name, const ValueRef& info) const;
  void send(const char* name, const ValueRef& info) const;
  bool attach();
  void scheduleReconnect();
  void deliver(const std::string& name, ValueRef info);

  Callback fCallback;
  mutable std::mutex fMutex;
  std::vector<std::string> fNames;
  std::shared_ptr<ipc::StreamConnection> fStream;
  std::shared_ptr<SerialQueue> fQueue;     // stream events and replies
  std::shared_ptr<SerialQueue> fDelivery;  // callbacks
  bool fClosed = false;
};

}  // namespace plat::telephony
