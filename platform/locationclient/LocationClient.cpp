/*
 * Turns method calls into property-list messages on a stream connection, and turns the messages
 * that come back into stored state and callback events. create() ties the connection and a
 * repeating liveness timer to one serial queue. Incoming frames pass through parseMessage() to
 * onMessage(), which stores the result under the mutex and calls the callback after releasing it.
 * One validity flag, cleared by invalidate(), stops both directions.
 */
#include "platform/locationclient/LocationClient.h"

#include <chrono>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace plat::locationclient {

namespace {

constexpr const char* kLocationMessage = "kGXConnectionMessageLocation";
constexpr const char* kLocationUnavailableMessage = "kGXConnectionMessageLocationUnavailable";
constexpr const char* kErrorMessage = "kGXConnectionMessageError";
constexpr const char* kStatusMessage = "kGXConnectionMessageAuthorizationStatus";

// The value of `key` in a dictionary as an integer, if it is one.
std::optional<int64_t> integerEntry(const ValueRef& dictionary, const char* key) {
  ValueRef value = dictionary ? dictionary->entry(key) : nullptr;
  int64_t n = 0;
  // A float is refused rather than truncated, so a count stored as 2.0 reads as absent.
  if (!value || !value->is(Kind::Number) || value->isFloat() || !value->numberAs(n)) return std::nullopt;
  return n;
}

// The dictionary is dereferenced without a check, so it must not be null.
std::vector<uint8_t> encodeInfo(const ValueRef& dictionary) {
  std::vector<uint8_t> bytes;
  plist::encode(*dictionary, plist::Format::Binary, bytes);
  return bytes;
}

}  // namespace

// Depends on its arguments alone, so it can run without a client or a connection. The kind may
// already be set when valid is false, so callers test valid first. An unknown name gives kNone
// with valid still true, which keeps it out of the problem count.
ParsedMessage parseMessage(const std::string& name, const uint8_t* info, size_t length, bool hasInfo) {
  ParsedMessage out;
  // Handled before any decoding because this message's meaning is all in its name; whatever info
  // comes with it is ignored.
  if (name == kLocationUnavailableMessage) {
    out.kind = ParsedMessage::Kind::kLocationUnavailable;
    return out;
  }
  const bool followed = name == kLocationMessage || name == kErrorMessage || name == kStatusMessage;
  if (!followed) return out;
  ValueRef dictionary = hasInfo ? plist::decode(info, length) : nullptr;
  if (!dictionary || !dictionary->is(Kind::Dictionary)) {
    out.valid = false;
    return out;
  }
  if (name == kLocationMessage) {
    out.kind = ParsedMessage::Kind::kLocation;
    ValueRef records = dictionary->entry("Locations");
    // The empty case needs its own test, since 0 % 136 is 0 and would pass as whole records. 272
    // bytes are two records; 271 are refused. lastLocation() relies on this when it steps back one
    // record from the end.
    if (!records || !records->is(Kind::Data) || records->bytes().empty() ||
        records->bytes().size() % kLocationRecordSize != 0) {
      out.valid = false;
      return out;
    }
    const std::optional<int64_t> count = integerEntry(dictionary, "LocationCount");
    // The count is optional, and one that is not an integer is treated as missing. When present it
    // must agree with the bytes: 272 bytes with a count of 3 are refused.
    if (count && *count != static_cast<int64_t>(records->bytes().size() / kLocationRecordSize)) {
      out.valid = false;
      return out;
    }
    out.records.assign(records->bytes().begin(), records->bytes().end());
    return out;
  }
  const bool error = name == kErrorMessage;
  out.kind = error ? ParsedMessage::Kind::kError : ParsedMessage::Kind::kAuthorizationStatus;
  const std::optional<int64_t> value =
      integerEntry(dictionary, error ? "kGXConnectionMessageErrorKey" : "kGXConnectionMessageStatusKey");
  // Keeps the value within 32 bits, so the casts in onMessage() lose nothing.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) {
    out.valid = false;
    return out;
  }
  out.value = *value;
  return out;
}

// Leaves the queue, connection and timer null. create() fills them in afterwards, because their
// handlers need a weak reference, which exists only once a shared_ptr owns the client.
Client::Client(Token, EventCallback callback, void* context) : callback_(std::move(callback)), context_(context) {}

std::shared_ptr<Client> Client::create(EventCallback callback, void* context, const std::string& bundleIdentifier,
                                       const std::string& bundlePath, const std::string& serviceName) {
  auto client = std::make_shared<Client>(Token{}, std::move(callback), context);
  client->queue_ = SerialQueue::create("com.zarvo.locationclient");
  client->connection_ = ipc::StreamConnection::connect(serviceName);
  // The client owns the connection and the timer, so a strong reference in their handlers would
  // form a cycle and the destructor would never run.
  std::weak_ptr<Client> weak = client;
  client->connection_->activate(client->queue_, [weak](const ipc::StreamConnection::Event& event) {
    std::shared_ptr<Client> self = weak.lock();
    // Events other than messages are ignored, so a lost connection does not reach the callback.
    if (!self || event.type != ipc::StreamConnection::Event::Type::kMessage) return;
    self->onMessage(event.frame.name, event.frame.info, event.frame.hasInfo);
  });
  ValueRef registration = Value::dictionary();
  // An empty identifier or path is left out of the dictionary rather than sent as an empty string.
  if (!bundleIdentifier.empty())
    registration->setEntry("kGXConnectionMessageBundleIdentifierKey", Value::string(bundleIdentifier));
  if (!bundlePath.empty()) registration->setEntry("kGXConnectionMessageBundlePathKey", Value::string(bundlePath));
  const std::vector<uint8_t> info = encodeInfo(registration);
  // Sent before create() returns, so it precedes every request the caller makes on the returned
  // client.
  client->send("kGXConnectionMessageRegistration", &info);
  client->watchdog_ = TimerSource::create(client->queue_);
  client->watchdog_->setEventHandler([weak] {
    if (std::shared_ptr<Client> self = weak.lock()) self->send("kGXConnectionMessageWatchdog", nullptr);
  });
  const auto period = std::chrono::seconds(kWatchdogSeconds);
  // The first tick comes a full period from now, 60 s, since the registration has only just been
  // sent.
  client->watchdog_->setTimer(Clock::now() + period, period, std::chrono::seconds(1));
  client->watchdog_->resume();
  return client;
}

// A handler holds a strong reference while it runs, so the last one may be released on the
// client's own queue and this may run there. invalidate() allows for that by skipping its wait.
Client::~Client() { invalidate(); }

// The lock covers only the flag and is released before the connection is called. A null info is
// for messages that carry no dictionary, such as the watchdog's.
void Client::send(const std::string& name, const std::vector<uint8_t>* info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
  }
  if (connection_) connection_->send(name, info);
}

// Starting and stopping use the same message name; the subscribe entry tells them apart. Nothing
// is remembered here, so each call sends again.
void Client::startLocationUpdates(double desiredAccuracy, double distanceFilter) {
  const std::vector<uint8_t> info =
      encodeInfo(Value::dictionary({{"kGXConnectionMessageSubscribeKey", Value::boolean(true)},
                                    {"kGXConnectionMessageDesiredAccuracyKey", Value::float64(desiredAccuracy)},
                                    {"kGXConnectionMessageDistanceFilterKey", Value::float64(distanceFilter)}}));
  send(kLocationMessage, &info);
}

void Client::stopLocationUpdates() {
  const std::vector<uint8_t> info =
      encodeInfo(Value::dictionary({{"kGXConnectionMessageSubscribeKey", Value::boolean(false)}}));
  send(kLocationMessage, &info);
}

void Client::setAllowsMapCorrection(bool allowed) {
  const std::vector<uint8_t> info =
      encodeInfo(Value::dictionary({{"kGXConnectionMessageAllowsMapCorrectionKey", Value::boolean(allowed)}}));
  send("kGXConnectionMessageAllowsMapCorrection", &info);
}

void Client::markAsHavingReceivedLocation() { send("kGXConnectionMessageMarkAsHavingReceivedLocation", nullptr); }

void Client::setProxyForRemoteClient(bool proxy) {
  const std::vector<uint8_t> info =
      encodeInfo(Value::dictionary({{"kGXConnectionMessageEnabledKey", Value::boolean(proxy)}}));
  send("kGXConnectionMessageProxyForRemoteClient", &info);
}

// Does not touch the stored status, which changes only when the daemon sends a status message.
void Client::requestAuthorization(int32_t status) {
  const std::vector<uint8_t> info =
      encodeInfo(Value::dictionary({{"kGXConnectionMessageStatusKey", Value::int64(status)}}));
  send("kGXConnectionMessageRequestAuthorization", &info);
}

void Client::setShowLocationPrompt(bool show) {
  const std::vector<uint8_t> info =
      encodeInfo(Value::dictionary({{"kGXConnectionMessageEnabledKey", Value::boolean(show)}}));
  send("kGXConnectionMessageShowLocationPrompt", &info);
}

std::optional<int32_t> Client::authorizationStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

// Records are kept oldest first, so the newest is the last 136 bytes: for a batch of 272, bytes
// 136 to 271. On false the caller's buffer is left as it was.
bool Client::lastLocation(std::vector<uint8_t>& record) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lastRecords_.empty()) return false;
  record.assign(lastRecords_.end() - kLocationRecordSize, lastRecords_.end());
  return true;
}

bool Client::lastLocations(std::vector<uint8_t>& records) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lastRecords_.empty()) return false;
  records = lastRecords_;
  return true;
}

// Later locations or status messages do not clear the code; only another error replaces it.
std::optional<int32_t> Client::lastErrorCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// The mutex is released before the wait at the end, because a task on the queue may need it in
// onMessage() and the two would block each other. Later calls find the flag cleared and return at
// once.
void Client::invalidate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
    valid_ = false;
  }
  if (watchdog_) watchdog_->cancel();
  if (connection_) connection_->cancel();
  // What the connection still posts finds the client invalid; wait for it
  // here (never from inside the queue) so no task outlives the caller's end.
  if (queue_ && !queue_->isCurrent()) queue_->sync([] {});
}

// Runs on the client's queue, called from the connection's handler, which holds a strong reference
// throughout.
void Client::onMessage(const std::string& name, const std::vector<uint8_t>& info, bool hasInfo) {
  const ParsedMessage parsed = parseMessage(name, info.data(), info.size(), hasInfo);
  if (!parsed.valid) {
    problems_.fetch_add(1);
    return;
  }
  int32_t event = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the same lock as the writes below, so stored state no longer changes once
    // invalidate() has cleared the flag.
    if (!valid_) return;
    switch (parsed.kind) {
      case ParsedMessage::Kind::kLocation:
        // Replaces the whole previous batch; records do not pile up across messages.
        lastRecords_ = parsed.records;
        event = kEventLocation;
        break;
      case ParsedMessage::Kind::kLocationUnavailable:
        event = kEventLocationUnavailable;
        break;
      case ParsedMessage::Kind::kError:
        error_ = static_cast<int32_t>(parsed.value);
        event = kEventError;
        break;
      case ParsedMessage::Kind::kAuthorizationStatus:
        status_ = static_cast<int32_t>(parsed.value);
        event = kEventAuthorizationChanged;
        break;
      case ParsedMessage::Kind::kNone:
        return;
    }
  }
  // Called without the mutex, so the callback may use lastLocation() and the other getters, which
  // lock it. It runs on the queue that also serves the watchdog timer, so a callback that blocks
  // for long holds back the liveness messages.
  if (callback_) callback_(shared_from_this(), event, context_);
}

}  // namespace plat::locationclient
