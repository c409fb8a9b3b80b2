/*
 * Runs both ends of a telephony service inside one source: a server that replays a recorded radio,
 * and the client connection that talks to it over a named stream. On the server side a clock
 * position drives the recorded modem events, which change state under fMutex and then go out as
 * notifications to the peers registered for them. Requests arrive on the server's queue, first
 * play whatever has fallen due, and are answered from the same state. On the client side the
 * connection queue reads replies and events while a second queue runs callbacks and reconnections,
 * so a round trip started from the delivery queue can still be completed. Messages to peers are
 * sent after fMutex is released, since the mutex is not recursive and the steps that follow often
 * lock it again.
 */
#include "platform/telephony/TelephonyServer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <utility>

#include <unistd.h>

#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/paths/Paths.h"
#include "platform/telephony/BasebandController.h"
#include "platform/telephony/TelephonyWire.h"

namespace plat::telephony {

namespace {
// Atomic because assertions may be made and dropped on different threads with no common lock. It
// counts objects in this process, which is separate from the per-peer count the server keeps.
std::atomic<int> gLiveWakeAssertions{0};

// The info dictionary shared by registrations, wake assertions and notifications: the subject goes
// under "Name", and post() may add "Info" beside it.
ValueRef named(const std::string& name) { return Value::dictionary({{"Name", Value::string(name)}}); }

// Process-lifetime queues, so that a connection may be released anywhere;
// never destroyed, as a pool thread may still make a connection at exit.
std::shared_ptr<SerialQueue> connectionQueue() {
  static const std::shared_ptr<SerialQueue>& queue =
      *new std::shared_ptr<SerialQueue>(SerialQueue::create("telephony connection"));
  return queue;
}
// One queue for the callbacks of every connection in the process, so a callback that blocks holds
// up the others and their reconnections too.
std::shared_ptr<SerialQueue> deliveryQueue() {
  static const std::shared_ptr<SerialQueue>& queue =
      *new std::shared_ptr<SerialQueue>(SerialQueue::create("telephony connection delivery"));
  return queue;
}

std::mutex& attachObserverMutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}
// The caller must hold attachObserverMutex() for as long as it uses the returned reference.
std::function<void(ipc::StreamConnection&)>& attachObserverSlot() {
  static auto& observer = *new std::function<void(ipc::StreamConnection&)>;
  return observer;
}
// Returns a copy, so attach() runs the observer with the mutex free and the observer may itself
// replace or clear the slot.
std::function<void(ipc::StreamConnection&)> attachObserver() {
  std::lock_guard<std::mutex> lock(attachObserverMutex());
  return attachObserverSlot();
}

// Accepts 1 to 128 ASCII letters, digits, '-', '_' and '.', with no leading dot. A slash is not in
// the set, so the name cannot select another folder: "city.2" passes, while "a/b" and "..", which
// starts with a dot, do not.
bool safeName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}
// The frame carries info bytes; whether they read is wire::decode's to say.
bool carriesInfo(const ipc::Frame& frame) { return frame.hasInfo && !frame.info.empty(); }

// Keeps only the latest requests of a kind: nothing in the server reads them,
// and a long-running server must not grow per request.
template <typename T, typename V>
void keepLatest(std::deque<T>& kept, V&& value) {
  kept.push_back(std::forward<V>(value));
  // One push is followed by at most one pop, so the size stays at the limit: with 1024 kept, the
  // next request makes 1025 and the oldest leaves.
  if (kept.size() > TelephonyServer::kKeptRequests) kept.pop_front();
}

}  // namespace

// ---- wake assertions ----

WakeAssertion::WakeAssertion(std::string name, std::weak_ptr<TelephonyConnection> connection)
    : fName(std::move(name)), fConnection(std::move(connection)) {
  ++gLiveWakeAssertions;
}

// Releasing is a one-way message with no wait, so the last reference may be dropped on any queue,
// a callback included. If the connection is already gone nothing is sent; the server's count for
// it disappears with its peer entry.
WakeAssertion::~WakeAssertion() {
  --gLiveWakeAssertions;
  if (auto connection = fConnection.lock()) connection->send(wire::kReleaseWakeAssertion, named(fName));
}

int WakeAssertion::liveCount() { return gLiveWakeAssertions.load(); }

// ---- the server ----

TelephonyServer& TelephonyServer::shared() {
  // Allocated once and not destroyed, which is what lets the timer and connection handlers hold a
  // plain `this`.
  static TelephonyServer* server = new TelephonyServer();
  return *server;
}

// Loads before taking the lock, so reading files does not hold up requests. A true result means
// some recording was loaded and the server is listening; it does not prove that the named one was
// used, as the default may have stepped in. When both fail to load, the server still starts and
// only the result is false.
bool TelephonyServer::start(const std::string& recording) {
  TelephonyRecording loaded;
  std::vector<std::string> problems;
  bool ok = false;
  if (!recording.empty()) {
    // The name comes from settings: keep it a plain file name in the folder.
    if (safeName(recording)) {
      ok = TelephonyRecording::load(paths::map(std::string(kRecordingsDirectory) + "/" + recording + ".plist"), loaded,
                                    problems);
    } else {
      problems.push_back("recording name '" + recording + "' rejected");
    }
  }
  // Reached with ok still false for an empty name, a rejected name and a failed load alike, so all
  // three end at the default recording.
  if (!ok) ok = TelephonyRecording::load(GX_TELEPHONY_DEFAULT_RECORDING, loaded, problems);
  for (const std::string& problem : problems) std::fprintf(stderr, "telephony recording: %s\n", problem.c_str());
  std::lock_guard<std::mutex> lock(fMutex);
  // From here the replay state is reset whether or not the server was running. The request logs,
  // dump count, modification count and temperature period are left alone, so they add up over
  // restarts.
  fRecording = std::move(loaded);
  fTime = 0;
  fTimeSetAt = Clock::now();
  // Index of the next event to play. It moves forward in playDue() and returns to 0 only here.
  fNextModemEvent = 0;
  fRegistrationStatus = fRecording.registrationStatus;
  fInEmergencyCall = fCallOverWifi = fCallbackMode = fE911OverLte = false;
  fFailingQueries.clear();
  // A running server keeps its listener, peers and tracking list; only the timer has to be set
  // again for the new events. An event at time 0 is played by the timer on the queue, not here,
  // because playing it needs the lock held now.
  if (fRunning) {
    armLocked(0);
    return ok;
  }
  // A server that comes back starts from its recorded tracking list.
  fTracked = fRecording.trackedCells;
  fTracking = false;
  // Made once and reused after a stop, because the timer created below stays bound to it.
  if (!fQueue) fQueue = SerialQueue::create("telephony stand-in server");
  auto listener = ipc::StreamListener::create(
      wire::kServiceName, fQueue, [this](std::shared_ptr<ipc::StreamConnection> c) { onConnection(std::move(c)); },
      [](const std::string& error) { std::fprintf(stderr, "telephony server: %s\n", error.c_str()); });
  if (!listener.ok()) {
    std::fprintf(stderr, "telephony server: cannot serve %s: %s\n", wire::kServiceName,
                 listener.status().message().c_str());
    return false;
  }
  fListener = std::move(*listener);
  // Set only once the listener exists. A failed listen returns earlier, leaving isRunning() false
  // and the timer unarmed.
  fRunning = true;
  if (!fTimer) {
    // The server lives for the process: the handler may keep `this`.
    fTimer = TimerSource::create(fQueue);
    fTimer->setEventHandler([this] {
      if (isRunning()) playDue(true);  // not for a firing that met a stop
    });
    fTimer->resume();
  }
  armLocked(0);
  return ok;
}

// Everything to be closed is moved out under the lock and cancelled after it, since onConnection()
// and onGone() take the same lock on the server queue. Calling it when not running does nothing.
void TelephonyServer::stop() {
  std::shared_ptr<ipc::StreamListener> listener;
  std::vector<std::shared_ptr<ipc::StreamConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRunning) return;
    // Cleared under the same lock that empties fPeers, so a connection accepted meanwhile finds
    // the server stopped in onConnection() and is not added to the emptied map.
    fRunning = false;
    if (fTimer) fTimer->setTimer(TimerSource::kNever, TimerSource::kNoRepeat, std::chrono::nanoseconds::zero());
    listener = std::move(fListener);
    for (auto& [raw, peer] : fPeers) connections.push_back(peer.connection);
    fPeers.clear();
  }
  // The socket goes first, so nobody reconnects to a server that is leaving.
  if (listener) listener->cancel();
  listener.reset();
  for (auto& c : connections) c->cancel();
}

bool TelephonyServer::isRunning() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fRunning;
}

// Moving forward plays every event passed over, in order, before this returns. Moving back does
// not replay anything, since the event index is not rewound; the timer is then set again for the
// next unplayed event, with a longer wait.
void TelephonyServer::setTime(double seconds) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fTime = seconds;
    fTimeSetAt = Clock::now();
  }
  playDue(true);
}

double TelephonyServer::positionLocked() const {
  return fTime + std::max(0.0, std::chrono::duration<double>(Clock::now() - fTimeSetAt).count());
}

// Sets one firing for the next unplayed event, or disarms the timer when the server is stopped or
// the events are used up. Needs fMutex held. The caller passes the position so that the choice of
// due events and the wait come from one reading of the clock.
void TelephonyServer::armLocked(double position) {
  if (!fTimer) return;
  if (!fRunning || fNextModemEvent >= fRecording.modemEvents.size()) {
    fTimer->setTimer(TimerSource::kNever, TimerSource::kNoRepeat, std::chrono::nanoseconds::zero());
    return;
  }
  // An event at 12.5 with the position at 10 waits 2.5 seconds; one already overdue gives a
  // negative difference, which becomes 0 and fires at once.
  const double wait = std::max(0.0, fRecording.modemEvents[fNextModemEvent].time - position);
  // Rounded up, so the timer never fires just before the event is due.
  const auto delay = std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(wait));
  fTimer->setTimer(Clock::now() + delay, TimerSource::kNoRepeat, std::chrono::nanoseconds::zero());
}

// Due events are copied out and the index is advanced in one locked step, so two threads arriving
// together cannot play the same event twice. Playing happens after the lock is released, because
// play() and post() lock it again.
void TelephonyServer::playDue(bool rearm) {
  std::vector<TelephonyRecording::ModemEvent> due;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    const double position = positionLocked();
    // Stops at the first event still ahead, so it relies on the recording listing events by rising
    // time. With events at 1, 2 and 5 and a position of 2, the first two are taken and the index
    // rests on the third.
    while (fNextModemEvent < fRecording.modemEvents.size() &&
           fRecording.modemEvents[fNextModemEvent].time <= position)
      due.push_back(fRecording.modemEvents[fNextModemEvent++]);
    // With rearm false and nothing due, the timer already stands for the right event and is left
    // as it is. The timer handler passes true because its single firing has been used up, and
    // setTime() because the wait has changed.
    if (rearm || !due.empty()) armLocked(position);
  }
  for (const TelephonyRecording::ModemEvent& event : due) play(event);
}

// Where an event changes state and also notifies, the state is stored first, so a client that
// queries on receiving the notification reads the new value. The inner blocks end the lock before
// post(), which takes it again.
void TelephonyServer::play(const TelephonyRecording::ModemEvent& event) {
  switch (event.kind) {
    case TelephonyRecording::ModemEvent::Kind::Registration:
      setRegistrationStatus(event.status);
      break;
    case TelephonyRecording::ModemEvent::Kind::CarrierBundle:
      post(kCarrierBundleNotification, nullptr);
      break;
    case TelephonyRecording::ModemEvent::Kind::Baseband:
      postBasebandMessage(event.message);
      break;
    case TelephonyRecording::ModemEvent::Kind::EmergencyCall:
      {
        std::lock_guard<std::mutex> lock(fMutex);
        fInEmergencyCall = event.on;
        // The Wi-Fi flag holds only during a call, so the end of a call clears it whatever the
        // event says about Wi-Fi.
        fCallOverWifi = event.on && event.overWifi;
      }
      post(kEmergencyCallStatusNotification, nullptr);
      break;
    case TelephonyRecording::ModemEvent::Kind::CallbackMode:
      {
        std::lock_guard<std::mutex> lock(fMutex);
        fCallbackMode = event.on;
      }
      // Entering and leaving callback mode use different names, so a client that wants both
      // changes has to register for both.
      post(event.on ? kEmergencyCallbackModeNotification : kEmergencyCallbackModeStatusNotification, nullptr);
      break;
    case TelephonyRecording::ModemEvent::Kind::E911OverLte: {
      std::lock_guard<std::mutex> lock(fMutex);
      fE911OverLte = event.on;
      break;
    }
    case TelephonyRecording::ModemEvent::Kind::QueryErrors: {
      std::lock_guard<std::mutex> lock(fMutex);
      // Replaces the whole set instead of adding to it, so an event with an empty list makes the
      // emergency queries answer again.
      fFailingQueries = {event.failing.begin(), event.failing.end()};
      break;
    }
  }
}

void TelephonyServer::setRegistrationStatus(const std::optional<std::string>& status) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fRegistrationStatus = status;
  }
  post(kRegistrationStatusNotification, nullptr);
}

void TelephonyServer::postBasebandMessage(uint32_t messageType) { BasebandController::deliver(messageType); }

int TelephonyServer::temperaturePeriod() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fTemperaturePeriod;
}

int TelephonyServer::dumpCount() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fDumps;
}

// Adds up the peers connected now. A peer that disconnects takes its assertions out of the total
// even if the client objects are still alive.
int TelephonyServer::wakeAssertionCount() const {
  std::lock_guard<std::mutex> lock(fMutex);
  int total = 0;
  for (const auto& [raw, peer] : fPeers) total += peer.assertions;
  return total;
}

// Chooses the targets under the lock but encodes and sends outside it; the shared pointers keep a
// connection alive if its peer entry goes in between. The result counts the connections chosen,
// not confirmed deliveries, and is 0 when the server is stopped.
size_t TelephonyServer::post(const std::string& name, ValueRef info) {
  std::vector<std::shared_ptr<ipc::StreamConnection>> targets;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRunning) return 0;
    for (auto& [raw, peer] : fPeers)
      if (peer.names.count(name)) targets.push_back(peer.connection);
  }
  ValueRef message = named(name);
  // Info that is null or not a dictionary is left out, and the notification still goes out with
  // its name alone.
  if (info && info->is(Kind::Dictionary)) message->setEntry("Info", info);
  const std::vector<uint8_t> bytes = wire::encode(message);
  for (auto& c : targets) c->send(wire::kNotification, &bytes);
  return targets.size();
}

void TelephonyServer::onConnection(std::shared_ptr<ipc::StreamConnection> connection) {
  // The socket is open to every user, but the radio is the daemon's: only
  // its own user and root may drive it (and fill what it records).
  const std::optional<ipc::PeerCredentials>& peer = connection->peer();
  // A connection without peer credentials is refused like one from a different user, and is logged
  // with uid -1.
  if (!peer || (peer->uid() != 0 && peer->uid() != ::geteuid())) {
    std::fprintf(stderr, "telephony server: refused a peer of uid %ld\n", peer ? static_cast<long>(peer->uid()) : -1L);
    connection->cancel();
    return;
  }
  ipc::StreamConnection* raw = connection.get();
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRunning) {
      connection->cancel();
      return;
    }
    // The entry must exist before activate(): onMessage() looks the peer up and drops a message
    // from a connection it does not know.
    fPeers[raw].connection = connection;
  }
  // The server lives for the process: the handler may keep `this`.
  connection->activate(fQueue, [this, raw](const ipc::StreamConnection::Event& e) {
    switch (e.type) {
      case ipc::StreamConnection::Event::Type::kMessage:
        onMessage(raw, e.frame);
        break;
      case ipc::StreamConnection::Event::Type::kProtocolError:
        std::fprintf(stderr, "telephony server: dropped a frame: %s\n", e.error.c_str());
        break;
      case ipc::StreamConnection::Event::Type::kInvalidated:
        // A peer that sent bytes that do not frame is cut off on the record.
        if (!e.error.empty()) std::fprintf(stderr, "telephony server: closed a peer: %s\n", e.error.c_str());
        onGone(raw);
        break;
    }
  });
}

void TelephonyServer::onMessage(ipc::StreamConnection* raw, const ipc::Frame& frame) {
  // What the position passed is in place before the answer (its timer may
  // be waiting behind this message).
  playDue(false);
  // Bytes from another process: a message that does not read is refused,
  // never trusted, also where the request needs no info.
  const ValueRef info = wire::decode(frame);
  ValueRef reply = Value::dictionary();
  // A frame with no info is fine at this point; only info that is present but cannot be decoded
  // counts against the message. Requests that need an entry check for it in answer().
  bool refused = carriesInfo(frame) && !info;
  std::string dumpReason;
  std::shared_ptr<ipc::StreamConnection> connection;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fPeers.find(raw);
    // The peer may have been removed by stop() after this message was queued; then there is nobody
    // to answer.
    if (it == fPeers.end()) return;
    Peer& peer = it->second;
    connection = peer.connection;
    // The test stops early, so a message already refused as unreadable does not reach answer() and
    // changes no state.
    refused = refused || !answer(frame.name, info, peer, reply, dumpReason);
  }
  if (!dumpReason.empty()) std::fprintf(stderr, "telephony server: baseband state dump (%s)\n", dumpReason.c_str());
  if (refused) std::fprintf(stderr, "telephony server: refused message '%s'\n", frame.name.c_str());
  // One-way messages, such as the release of a wake assertion, end here, so a refusal of one shows
  // only on stderr.
  if (frame.kind != ipc::FrameKind::kMessageWantsReply) return;
  if (refused) {
    connection->sendErrorReply(frame.serial, "refused " + frame.name);
    return;
  }
  const std::vector<uint8_t> bytes = wire::encode(reply);
  connection->sendReply(frame.serial, frame.name, &bytes);
  // A refreshed monitor is announced after the answer, as a server does.
  if (frame.name == wire::kRefreshCellMonitor) post(kCellMonitorUpdateNotification, nullptr);
}

// Checks a request's required entries before changing the state they affect, so a refused request
// leaves that state as it was. It works under the caller's lock, so it must not send or post;
// onMessage() does both afterwards from the values passed back.
bool TelephonyServer::answer(const std::string& request, const ValueRef& info, Peer& peer, ValueRef& reply,
                             std::string& dumpReason) {
  const std::optional<std::string> name = wire::stringEntry(info, "Name");
  if (request == wire::kRegister || request == wire::kUnregister) {
    if (!name) return false;
    if (request == wire::kRegister) peer.names.insert(*name);
    else peer.names.erase(*name);
  } else if (request == wire::kRefreshCellMonitor) {
    // Answered in onMessage, after the reply.
  } else if (request == wire::kCopyCellMonitor) {
    // Copied deeply because the reply is encoded after the lock is released, when start() may be
    // replacing the recording.
    reply->setEntry("Cells", fRecording.cellsAt(positionLocked())->deepCopy());
    reply->setEntry("Valid", Value::boolean(true));
  } else if (request == wire::kCopyRegistration) {
    // With no readable state the entry is left out, and the request still succeeds with the
    // technology alone.
    if (fRegistrationStatus) reply->setEntry("Status", Value::string(*fRegistrationStatus));
    reply->setEntry("Technology", Value::string(fRecording.radioTechnology));
  } else if (request == wire::kSetTemperaturePeriod) {
    const std::optional<int32_t> seconds = wire::intEntry(info, "Seconds");
    if (!seconds || *seconds < 0) return false;
    // One value for the whole server: the last connection to set it wins, and it stays when that
    // connection goes.
    fTemperaturePeriod = *seconds;
  } else if (request == wire::kDumpBasebandState) {
    ++fDumps;
    // The reason is optional. Without one the dump is still counted, but onMessage() prints no
    // line for it.
    dumpReason = wire::stringEntry(info, "Reason").value_or("");
  } else if (request == wire::kCreateWakeAssertion) {
    if (!name) return false;
    ++peer.assertions;
  } else if (request == wire::kReleaseWakeAssertion) {
    // A client's assertion can outlive a reconnection, while the new peer entry starts at 0. Its
    // release then arrives with nothing to take away, and the test keeps the count from going
    // negative.
    if (peer.assertions > 0) --peer.assertions;
  } else if (request == wire::kCopyValue) {
    const std::optional<std::string> key = wire::stringEntry(info, "Key");
    ValueRef value = key ? fRecording.modemValue(*key) : nullptr;
    if (!value) return false;  // no recorded answer: the request fails
    reply->setEntry("Value", value->deepCopy());
  } else if (request == wire::kSetCampOnlyMode) {
    const std::optional<bool> enabled = wire::boolEntry(info, "Enabled");
    if (!enabled) return false;
    keepLatest(fCampOnlyRequests, *enabled);
  } else if (request == wire::kFetchNetworkTime) {
    const std::optional<int32_t> mode = wire::intEntry(info, "Mode");
    if (!mode) return false;
    keepLatest(fNetworkTimeFetches, *mode);
    reply->setEntry("Result", Value::int32(fRecording.networkTimeAnswer));
  } else if (request == wire::kResetModem) {
    const std::optional<std::string> reason = wire::stringEntry(info, "Reason");
    if (!reason) return false;
    keepLatest(fModemResets, *reason);
  } else if (request == wire::kCopyEmergencyCallStatus || request == wire::kCopyE911OverWifiStatus ||
             request == wire::kCopyEmergencyCallbackMode || request == wire::kCopyE911OverLteMode) {
    // The set holds request names as the recording's query-error event gave them, so each of the
    // four queries can fail on its own.
    if (fFailingQueries.count(request)) return false;
    if (request == wire::kCopyEmergencyCallStatus) reply->setEntry("InCall", Value::boolean(fInEmergencyCall));
    else if (request == wire::kCopyE911OverWifiStatus) reply->setEntry("OverWifi", Value::boolean(fCallOverWifi));
    else if (request == wire::kCopyEmergencyCallbackMode) reply->setEntry("Mode", Value::int32(fCallbackMode ? 1 : 0));
    else reply->setEntry("Mode", Value::int32(fE911OverLte ? 1 : 0));
  } else if (request == wire::kAddIdentifierException) {
    const std::optional<std::string> identifier = wire::stringEntry(info, "Identifier");
    if (!identifier) return false;
    keepLatest(fIdentifierExceptions, *identifier);
  } else if (request == wire::kSetCellTracking || request == wire::kCopyCellTrackingStatus ||
             request == wire::kModifyTrackedCells || request == wire::kCopyTrackedCells ||
             request == wire::kCopyTrackedCellCount || request == wire::kCopyCellTrackingLimit) {
    // One switch in the recording refuses the whole tracking group, reads as well as changes,
    // before any of it is looked at.
    if (fRecording.cellTrackingRefused) return false;
    if (request == wire::kSetCellTracking) {
      const std::optional<bool> enabled = wire::boolEntry(info, "Enabled");
      if (!enabled) return false;
      fTracking = *enabled;
      reply->setEntry("Success", Value::int32(1));
    } else if (request == wire::kCopyCellTrackingStatus) {
      reply->setEntry("Status", Value::int32(fTracking ? 1 : 0));
    } else if (request == wire::kModifyTrackedCells) {
      ValueRef cells = info ? info->entry("Cells") : nullptr;
      const std::optional<bool> add = wire::boolEntry(info, "Add");
      if (!cells || !cells->is(Kind::Array) || !add) return false;
      // Counts every well-formed change, including an add that the limit then turns down.
      ++fTrackingModifications;
      fLastTrackingModification = cells->deepCopy();
      bool success = true;
      if (*add) {
        // A negative limit means that none was recorded, so adding is then unbounded, while asking
        // for the limit is refused below.
        const size_t limit = fRecording.cellTrackingLimit < 0 ? SIZE_MAX : static_cast<size_t>(fRecording.cellTrackingLimit);
        // An add is all or nothing: with a limit of 3 and 2 cells tracked, adding 2 would make 4,
        // so neither is stored. The request itself is still answered, with Success 0.
        if (fTracked.size() + cells->size() > limit) success = false;
        else for (const ValueRef& c : cells->elements()) fTracked.push_back(c->deepCopy());
      } else {
        for (const ValueRef& c : cells->elements()) {
          // Cells are matched by value, and each listed cell removes at most one entry: removing A
          // once from A, A leaves one A. A cell that is not tracked is passed over and the answer
          // is still Success 1.
          auto it = std::find_if(fTracked.begin(), fTracked.end(),
                                 [&](const ValueRef& t) { return t && c && t->equals(*c); });
          if (it != fTracked.end()) fTracked.erase(it);
        }
      }
      reply->setEntry("Success", Value::int32(success ? 1 : 0));
    } else if (request == wire::kCopyTrackedCells) {
      ValueRef list = Value::array();
      for (const ValueRef& c : fTracked) list->append(c ? c->deepCopy() : Value::string(""));
      reply->setEntry("Cells", list);
      reply->setEntry("Success", Value::int32(1));
    } else if (request == wire::kCopyTrackedCellCount) {
      reply->setEntry("Count", Value::int32(static_cast<int32_t>(fTracked.size())));
    } else {
      if (fRecording.cellTrackingLimit < 0) return false;  // no recorded limit
      reply->setEntry("Limit", Value::int32(fRecording.cellTrackingLimit));
    }
  } else {
    return false;
  }
  return true;
}

std::vector<int32_t> TelephonyServer::networkTimeFetches() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fNetworkTimeFetches.begin(), fNetworkTimeFetches.end()};
}

std::vector<std::string> TelephonyServer::modemResets() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fModemResets.begin(), fModemResets.end()};
}

std::vector<bool> TelephonyServer::campOnlyRequests() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fCampOnlyRequests.begin(), fCampOnlyRequests.end()};
}

int TelephonyServer::trackingModifications() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fTrackingModifications;
}

ValueRef TelephonyServer::lastTrackingModification() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fLastTrackingModification;
}

std::vector<std::string> TelephonyServer::identifierExceptions() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fIdentifierExceptions.begin(), fIdentifierExceptions.end()};
}

std::vector<ValueRef> TelephonyServer::trackedCells() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fTracked;
}

// After stop() the map is already empty, and erasing a missing key does nothing, so a late
// invalidation is harmless here.
void TelephonyServer::onGone(ipc::StreamConnection* raw) {
  std::lock_guard<std::mutex> lock(fMutex);
  fPeers.erase(raw);
}

// ---- a connection ----

TelephonyConnection::TelephonyConnection(Callback callback)
    : fCallback(std::move(callback)), fQueue(connectionQueue()), fDelivery(deliveryQueue()) {}

// No shared owner is left by now, so the weak references held by stream handlers, queued
// deliveries and reconnect timers fail to lock and do nothing. The stream is moved out first so
// that it is cancelled with fMutex free.
TelephonyConnection::~TelephonyConnection() {
  std::shared_ptr<ipc::StreamConnection> stream;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fClosed = true;
    stream = std::move(fStream);
  }
  if (stream) stream->cancel();
}

void TelephonyConnection::setAttachObserverForTesting(std::function<void(ipc::StreamConnection&)> observer) {
  std::lock_guard<std::mutex> lock(attachObserverMutex());
  attachObserverSlot() = std::move(observer);
}

// The object must be owned by a shared_ptr before attach() runs, because attach() takes a weak
// reference to it; that is why connecting is not done in the constructor.
std::shared_ptr<TelephonyConnection> TelephonyConnection::create(Callback callback) {
  std::shared_ptr<TelephonyConnection> connection(new TelephonyConnection(std::move(callback)));
  if (!connection->attach()) return nullptr;
  return connection;
}

// Opens a stream, makes it the current one and registers all known names on it again. Used for the
// first connection and for each reconnection. True means the stream was taken up; the results of
// the registrations are not looked at.
bool TelephonyConnection::attach() {
  std::shared_ptr<ipc::StreamConnection> stream = ipc::StreamConnection::connect(wire::kServiceName);
  if (!stream || !stream->isValid()) return false;
  std::weak_ptr<TelephonyConnection> weak = weak_from_this();
  // Kept only to compare identity in the handler. Capturing the shared pointer instead would make
  // the stream's own handler keep it alive.
  ipc::StreamConnection* raw = stream.get();
  stream->activate(fQueue, [weak, raw](const ipc::StreamConnection::Event& e) {
    std::shared_ptr<TelephonyConnection> self = weak.lock();
    if (!self) return;
    if (e.type == ipc::StreamConnection::Event::Type::kMessage) {
      ValueRef info = e.frame.name == wire::kNotification ? wire::decode(e.frame) : nullptr;
      std::optional<std::string> name = wire::stringEntry(info, "Name");
      if (!name) {
        std::fprintf(stderr, "telephony connection: dropped an unreadable message '%s'\n", e.frame.name.c_str());
        return;
      }
      ValueRef payload = info->entry("Info");
      if (payload && !payload->is(Kind::Dictionary)) payload = nullptr;
      self->deliver(*name, payload);
    } else if (e.type == ipc::StreamConnection::Event::Type::kProtocolError) {
      std::fprintf(stderr, "telephony connection: dropped a frame: %s\n", e.error.c_str());
    } else if (e.type == ipc::StreamConnection::Event::Type::kInvalidated) {
      if (!e.error.empty()) std::fprintf(stderr, "telephony connection: closed: %s\n", e.error.c_str());
      bool current = false;
      {
        std::lock_guard<std::mutex> lock(self->fMutex);
        // Only the end of the current stream is reported. The end of one that was never taken up,
        // or that belongs to a closed connection, must not start a second chain of reconnections.
        current = !self->fClosed && self->fStream.get() == raw;
        if (current) self->fStream.reset();
      }
      if (!current) return;
      self->deliver(kConnectionInvalidatedNotification, nullptr);
      self->scheduleReconnect();
    }
  });
  if (std::function<void(ipc::StreamConnection&)> observer = attachObserver()) observer(*stream);
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fClosed) return false;
    // A stream that ended before it was held here had its end dropped by the
    // handler above (it was not yet the current one): it is no connection.
    // Once held, an end is the handler's to report.
    if (!stream->isValid()) return false;
    fStream = stream;
    // Copied in the same locked step that makes the stream current: a name added earlier is in
    // this copy, and one added later is sent over the new stream by registerNotification(). If
    // both send it, the server's set keeps it once.
    names = fNames;
  }
  for (const std::string& name : names) request(wire::kRegister, named(name));
  return true;
}

// Makes one attempt after the interval and schedules itself again on failure, so attempts do not
// overlap within a chain. The chain ends when a stream is taken up or the connection is closed or
// released.
void TelephonyConnection::scheduleReconnect() {
  std::weak_ptr<TelephonyConnection> weak = weak_from_this();
  // On the delivery queue: a reconnection's round trips need the connection
  // queue free, and its ready report follows the invalidation in order.
  fDelivery->after(kReconnectInterval, [weak] {
    std::shared_ptr<TelephonyConnection> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(self->fMutex);
      if (self->fClosed) return;
    }
    if (self->attach()) {
      self->deliver(kDaemonReadyNotification, nullptr);
    } else {
      self->scheduleReconnect();
    }
  });
}

// Hands the callback to the delivery queue instead of running it on the caller's thread. The
// closed flag is checked again when the task runs, since the connection may have ended while it
// waited. The callback runs with fMutex free, so it may call isRegistered().
void TelephonyConnection::deliver(const std::string& name, ValueRef info) {
  std::weak_ptr<TelephonyConnection> weak = weak_from_this();
  fDelivery->async([weak, name, info] {
    std::shared_ptr<TelephonyConnection> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(self->fMutex);
      if (self->fClosed) return;
    }
    if (self->fCallback) self->fCallback(name, info);
  });
}

// Blocks the calling thread until the reply, a failure or kRequestTimeout. Null covers every
// failure alike: no stream, a failed send, a refusal, an unreadable reply or a timeout, so after a
// timeout the server may still have carried out the request.
ValueRef TelephonyConnection::request(const char* name, const ValueRef& info) const {
  // The reply is read on the connection queue: waiting there would never end.
  if (fQueue->isCurrent()) return nullptr;
  std::shared_ptr<ipc::StreamConnection> stream;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    stream = fStream;
  }
  if (!stream || !stream->isValid()) return nullptr;
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    ValueRef reply;
  };
  // Shared with the reply handler, because a reply may come after the wait has timed out; a local
  // object would be gone by then.
  auto pending = std::make_shared<Pending>();
  const std::vector<uint8_t> bytes = wire::encode(info ? info : Value::dictionary());
  const bool sent = stream->sendWithReply(name, &bytes, [pending, request = std::string(name)](const ipc::StreamConnection::Reply& r) {
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->answered = true;
    if (r.ok) {
      pending->reply = wire::decode(r.frame);
      // Info that does not read is no answer (an empty one would pass for success).
      if (!pending->reply && carriesInfo(r.frame))
        std::fprintf(stderr, "telephony connection: dropped an unreadable reply to '%s'\n", request.c_str());
      else if (!pending->reply)
        pending->reply = Value::dictionary();
    }
    pending->done.notify_all();
  });
  if (!sent) return nullptr;
  std::unique_lock<std::mutex> lock(pending->mutex);
  // The predicate covers a reply that arrives before the wait begins, as well as spurious wakeups.
  if (!pending->done.wait_for(lock, kRequestTimeout, [&] { return pending->answered; })) return nullptr;
  return pending->reply;
}

void TelephonyConnection::send(const char* name, const ValueRef& info) const {
  std::shared_ptr<ipc::StreamConnection> stream;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    stream = fStream;
  }
  // With no stream the message is dropped, not queued, so it is not sent after a reconnection.
  if (!stream) return;
  const std::vector<uint8_t> bytes = wire::encode(info);
  stream->send(name, &bytes);
}

bool TelephonyConnection::registerNotification(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    // A known name returns at once without a round trip, which also keeps fNames free of
    // duplicates. The lock ends before the request, which takes it again.
    if (std::find(fNames.begin(), fNames.end(), name) != fNames.end()) return true;
    fNames.push_back(name);
  }
  // Kept either way: a reconnection sends it again.
  request(wire::kRegister, named(name));
  return true;
}

bool TelephonyConnection::unregisterNotification(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    // Forgotten locally first, so a later reconnection does not bring the name back even if the
    // server cannot be told now.
    std::erase(fNames, name);
  }
  request(wire::kUnregister, named(name));
  return true;
}

// Answers from the local list without asking the server, so a name still counts as registered
// while the server is away.
bool TelephonyConnection::isRegistered(const std::string& name) const {
  std::lock_guard<std::mutex> lock(fMutex);
  return std::find(fNames.begin(), fNames.end(), name) != fNames.end();
}

// On failure `cells` keeps its old value and `valid` is false. A reply with cells but no boolean
// "Valid" entry still returns true, with `valid` false.
bool TelephonyConnection::copyCellMonitor(ValueRef& cells, bool& valid) const {
  valid = false;
  ValueRef reply = request(wire::kCopyCellMonitor, nullptr);
  if (!reply) return false;
  ValueRef array = reply->entry("Cells");
  if (!array || !array->is(Kind::Array)) return false;
  ValueRef flag = reply->entry("Valid");
  valid = flag && flag->is(Kind::Boolean) && flag->boolValue();
  cells = array;
  return true;
}

bool TelephonyConnection::copyRegistration(std::string& status, std::string& technology) const {
  ValueRef reply = request(wire::kCopyRegistration, nullptr);
  if (!reply) return false;
  // A status the server left out becomes an empty string and the call still returns true, so the
  // result alone does not say that a status was readable.
  status = wire::stringEntry(reply, "Status").value_or("");
  technology = wire::stringEntry(reply, "Technology").value_or("");
  return true;
}

std::shared_ptr<WakeAssertion> TelephonyConnection::createWakeAssertion(const std::string& name) {
  // The object is made only after the server has counted it, so a refused or unanswered request
  // leaves nothing that would send a release later.
  if (!request(wire::kCreateWakeAssertion, named(name))) return nullptr;
  return std::make_shared<WakeAssertion>(name, weak_from_this());
}

bool TelephonyConnection::setTemperaturePeriod(int seconds) {
  // The server refuses a negative period, so that gives false as well.
  return request(wire::kSetTemperaturePeriod, Value::dictionary({{"Seconds", Value::int32(seconds)}})) != nullptr;
}

bool TelephonyConnection::dumpBasebandState(const std::string& reason) {
  return request(wire::kDumpBasebandState, Value::dictionary({{"Reason", Value::string(reason)}})) != nullptr;
}

}  // namespace plat::telephony
