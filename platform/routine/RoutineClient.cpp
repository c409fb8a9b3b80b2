/*
 * Sends requests to the routine daemon over one shared connection and brings replies and messages
 * back on the queue. Fetches go through request(), which finds or makes the connection, and their
 * answers are checked by the wire functions before the caller sees them. Visit and trigger
 * handlers are kept under fMutex, and they double as the record of what to ask for again when a
 * new connection is made. The lock is released before sending and before a handler is called.
 */
#include "platform/routine/RoutineClient.h"

#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/StreamConnection.h"

namespace plat::routine {

namespace {

ValueRef position(double latitude, double longitude) {
  return Value::dictionary({{"Latitude", Value::float64(latitude)}, {"Longitude", Value::float64(longitude)}});
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr, because connection() calls weak_from_this().
std::shared_ptr<RoutineClient> RoutineClient::create(std::shared_ptr<SerialQueue> queue, Warn warn) {
  return std::shared_ptr<RoutineClient>(new RoutineClient(std::move(queue), std::move(warn)));
}

RoutineClient::RoutineClient(std::shared_ptr<SerialQueue> queue, Warn warn)
    : fQueue(std::move(queue)), fWarn(std::move(warn)) {}

RoutineClient::~RoutineClient() {
  if (fConnection) fConnection->cancel();
}

void RoutineClient::warnAll(const std::vector<std::string>& problems) {
  if (fWarn)
    for (const std::string& p : problems) fWarn(p);
}

// Returns the current connection or makes one. A failed connect stores nothing, so the next call
// tries again.
std::shared_ptr<ipc::StreamConnection> RoutineClient::connection() {
  std::vector<std::pair<const char*, ValueRef>> again;
  std::shared_ptr<ipc::StreamConnection> made;
  {
    // Held over both the check and the creation, so that two threads cannot each make a
    // connection.
    std::lock_guard<std::mutex> lock(fMutex);
    if (fConnection) return fConnection;
    made = ipc::StreamConnection::connect(wire::kServiceName);
    if (!made) return nullptr;
    // The client owns the connection; a strong reference in its event handler would make a cycle
    // and keep both alive.
    std::weak_ptr<RoutineClient> weak = weak_from_this();
    ipc::StreamConnection* raw = made.get();
    made->activate(fQueue, [weak, raw](ipc::StreamConnection::Event& e) {
      auto self = weak.lock();
      if (!self) return;
      if (e.type == ipc::StreamConnection::Event::Type::kMessage) {
        self->onMessage(e.frame.name, wire::decode(e.frame));
      } else if (e.type == ipc::StreamConnection::Event::Type::kInvalidated) {
        // The end of an old connection may be reported after a newer one has taken its place, so
        // only the matching one is cleared. raw is compared here, not followed.
        std::lock_guard<std::mutex> lock(self->fMutex);
        if (self->fConnection.get() == raw) self->fConnection.reset();
      }
    });
    fConnection = made;
    // What was asked of the daemon before is asked of this one.
    if (fVisits) again.emplace_back(wire::kStartVisits, nullptr);
    // One request for each type with a handler: with handlers for 1 and 128, two are queued, in
    // that order.
    for (const auto& [type, handler] : fTriggers)
      again.emplace_back(wire::kStartScenarioTrigger, Value::dictionary({{"Type", Value::int32(type)}}));
  }
  // Sent after the lock is released, from the list gathered under it. A null info is sent as no
  // info at all, not as empty bytes.
  for (const auto& [name, info] : again) {
    const std::vector<uint8_t> bytes = wire::encode(info);
    made->send(name, info ? &bytes : nullptr);
  }
  return made;
}

// Calls done with a dictionary and an empty error, or with null and an error text. Callers tell
// the two apart by the null.
void RoutineClient::request(const char* name, ValueRef info,
                            std::function<void(ValueRef reply, const std::string& error)> done) {
  std::shared_ptr<ipc::StreamConnection> c = connection();
  // Failures are reported through the queue, so done does not run inside the caller's own call and
  // may take locks the caller holds.
  auto fail = [this, done](const std::string& error) { fQueue->async([done, error] { done(nullptr, error); }); };
  if (!c) return fail("the routine daemon is not running");
  const std::vector<uint8_t> bytes = wire::encode(info);
  const bool sent = c->sendWithReply(name, info ? &bytes : nullptr, [done](ipc::StreamConnection::Reply& reply) {
    // An error reply without a text becomes "refused", so that a failure does not look like
    // success to code that tests the error.
    if (!reply.ok) return done(nullptr, reply.error.empty() ? "refused" : reply.error);
    ValueRef decoded = wire::decode(reply.frame);
    // A reply that carries no dictionary still counts as an answer. The empty dictionary then
    // reads as no places, or as mode -1 with a warning.
    done(decoded ? decoded : Value::dictionary(), std::string());
  });
  if (!sent) fail("the routine daemon went away");
}

void RoutineClient::fetchRoutineMode(double latitude, double longitude, ModeReply reply) {
  request(wire::kFetchRoutineMode, position(latitude, longitude),
          [this, reply](ValueRef answer, const std::string& error) {
            // Mode -1 with an error means the request failed; -1 with an empty error comes from
            // the reply itself, either sent as such or read so by decodeMode.
            if (!answer) return reply(-1, error);
            std::vector<std::string> problems;
            const int32_t mode = wire::decodeMode(answer, problems);
            warnAll(problems);
            reply(mode, std::string());
          });
}

// The common path of the place fetches, which differ only in message name and info. Dropped places
// go to the warning handler, and the reply still gets the rest with an empty error.
void RoutineClient::fetchPlaces(const char* name, ValueRef info, PlacesReply reply) {
  request(name, std::move(info), [this, reply](ValueRef answer, const std::string& error) {
    if (!answer) return reply({}, error);
    std::vector<std::string> problems;
    std::vector<wire::Place> places = wire::decodePlaces(answer, problems);
    warnAll(problems);
    reply(std::move(places), std::string());
  });
}

void RoutineClient::fetchPlacesNear(double latitude, double longitude, double distance, PlacesReply reply) {
  ValueRef info = position(latitude, longitude);
  info->setEntry("Distance", Value::float64(distance));
  fetchPlaces(wire::kFetchPlacesNear, info, std::move(reply));
}

void RoutineClient::fetchPlacesOfType(int32_t type, PlacesReply reply) {
  fetchPlaces(wire::kFetchPlacesOfType, Value::dictionary({{"Type", Value::int32(type)}}), std::move(reply));
}

void RoutineClient::fetchAllPlaces(PlacesReply reply) { fetchPlaces(wire::kFetchAllPlaces, nullptr, std::move(reply)); }

void RoutineClient::fetchNextPredictedPlaces(double latitude, double longitude, double start, double interval,
                                             PlacesReply reply) {
  ValueRef info = position(latitude, longitude);
  info->setEntry("Start", Value::float64(start));
  info->setEntry("Interval", Value::float64(interval));
  fetchPlaces(wire::kFetchNextPredictedPlaces, info, std::move(reply));
}

void RoutineClient::fetchPredictedPlaces(double date, PlacesReply reply) {
  fetchPlaces(wire::kFetchPredictedPlaces, Value::dictionary({{"Date", Value::float64(date)}}), std::move(reply));
}

// Called from the connection's event handler. Messages are decoded even when no handler is set, so
// their problems are still reported.
void RoutineClient::onMessage(const std::string& name, const ValueRef& info) {
  std::vector<std::string> problems;
  if (name == wire::kVisit) {
    // Copied under the lock and called after it is released: fMutex is not recursive, and a
    // handler that calls stopVisits() would otherwise block on it.
    VisitHandler handler;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      handler = fVisits;
    }
    std::optional<wire::Visit> visit = wire::decodeVisit(info, problems);
    warnAll(problems);
    if (handler && visit) handler(visit, std::string());
  } else if (name == wire::kScenarioTrigger) {
    std::optional<int32_t> type = wire::decodeScenarioTrigger(info, problems);
    warnAll(problems);
    if (!type) return;
    TriggerHandler handler;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      // A trigger may arrive after its type was stopped; it then finds no entry and is dropped
      // without a warning.
      auto it = fTriggers.find(*type);
      if (it != fTriggers.end()) handler = it->second;
    }
    if (handler) handler(type, std::string());
  } else {
    warnAll({"unknown message from the routine daemon, dropped"});
  }
}

// The handler is stored before connecting, because connection() reads fVisits to decide what to
// ask for. If the daemon is away, nothing is reported here; the handler stays and the request goes
// out with the next connection made.
void RoutineClient::startVisits(VisitHandler handler) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fVisits = std::move(handler);
  }
  // A new connection asks for them itself.
  const bool fresh = [&] {
    std::lock_guard<std::mutex> lock(fMutex);
    return fConnection == nullptr;
  }();
  std::shared_ptr<ipc::StreamConnection> c = connection();
  // On a connection that already existed nothing was asked on its behalf, so the request is sent
  // here.
  if (c && !fresh) c->send(wire::kStartVisits, nullptr);
}

// Clearing the handler also keeps later connections from asking for visits. No connection is made
// just to stop them.
void RoutineClient::stopVisits() {
  std::shared_ptr<ipc::StreamConnection> c;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fVisits = nullptr;
    c = fConnection;
  }
  if (c) c->send(wire::kStopVisits, nullptr);
}

void RoutineClient::startScenarioTrigger(int32_t type, TriggerHandler handler) {
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    // A second start for the same type replaces the handler, and on an existing connection the
    // request is sent again.
    fTriggers[type] = std::move(handler);
    fresh = fConnection == nullptr;
  }
  std::shared_ptr<ipc::StreamConnection> c = connection();
  if (c && !fresh) {
    const std::vector<uint8_t> bytes = wire::encode(Value::dictionary({{"Type", Value::int32(type)}}));
    c->send(wire::kStartScenarioTrigger, &bytes);
  }
}

// Forgets the type first, so a new connection will not ask for it, then tells the daemon if there
// is a connection. A type that was not started is still sent.
void RoutineClient::stopScenarioTrigger(int32_t type) {
  std::shared_ptr<ipc::StreamConnection> c;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fTriggers.erase(type);
    c = fConnection;
  }
  if (!c) return;
  const std::vector<uint8_t> bytes = wire::encode(Value::dictionary({{"Type", Value::int32(type)}}));
  c->send(wire::kStopScenarioTrigger, &bytes);
}

}  // namespace plat::routine
