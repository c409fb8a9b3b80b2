// plat::locationclient: the location client library an application links,
// for clients inside the daemon's own process (its bundle and service
// location providers).
//
// A Client is one connection to the daemon's named channel
// "com.zarvo.geofixd.registration" (plat::ipc::StreamConnection): it
// registers under the given identity (an application bundle identifier
// and/or bundle path, sent as the effective bundle), starts and stops
// location updates with a desired accuracy and a distance filter, asks for
// authorization, and keeps the daemon's liveness watchdog fed. What the
// daemon sends becomes events, delivered on the client's own serial queue
// to the callback given at creation: kEventLocation for each location
// message (its newest 136-byte record is kept), kEventLocationUnavailable,
// kEventError (the code is kept) and kEventAuthorizationChanged (the status
// is kept).
//
// Contract:
// - No call waits for the daemon: starts, stops and requests are sends; the
//   authorization status and the last location are what the connection last
//   received. A client can therefore be used from any thread, including one
//   the daemon itself serves.
// - Messages whose bytes do not decode (no dictionary, a record array that
//   is not a whole number of 136-byte records) are dropped; problems()
//   counts them.
// - invalidate() (also the destructor) closes the connection; no event is
//   delivered after it returns to a caller on the client's queue, and none
//   begins after it returns elsewhere (it waits for the queue's current task
//   there, so it must not be called while holding what an event handler
//   waits for).
//
//   auto client = plat::locationclient::Client::create(
//       [](const auto& c, int32_t event, void*) { if (event == kEventLocation) use(c->lastLocation()); },
//       nullptr, "", "/System/Library/LocationBundles/TimeZone.bundle");
//   client->startLocationUpdates(100, 500);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class SerialQueue;
class TimerSource;
namespace ipc {
class StreamConnection;
}
}  // namespace plat

namespace plat::locationclient {

inline constexpr const char* kServiceName = "com.zarvo.geofixd.registration";
inline constexpr size_t kLocationRecordSize = 136;
// Seconds between two liveness messages (the daemon drops a silent client
// after its watchdog period, 180 s).
inline constexpr int kWatchdogSeconds = 60;

enum Event : int32_t {
  kEventLocation = 0,
  kEventLocationUnavailable = 3,
  kEventError = 25,
  kEventAuthorizationChanged = 27,
};

// What one message of the daemon means to a client; kind none for messages
// the library does not follow, valid false for bytes that do not decode.
struct ParsedMessage {
  enum class Kind { kNone, kLocation, kLocationUnavailable, kError, kAuthorizationStatus };
  Kind kind = Kind::kNone;
  bool valid = true;
  std::vector<uint8_t> records;  // kLocation: every record, oldest first
  int64_t value = 0;             // kError: the code; kAuthorizationStatus: the status
};
ParsedMessage parseMessage(const std::string& name, const uint8_t* info, size_t length, bool hasInfo);

class Client : public std::enable_shared_from_this<Client> {
 public:
  using EventCallback = std::function<void(const std::shared_ptr<Client>& client, int32_t event, void* context)>;

  // Connects and registers; a client whose connection fails stays silent.
  static std::shared_ptr<Client> create(EventCallback callback, void* context, const std::string& bundleIdentifier,
                                        const std::string& bundlePath, const std::string& serviceName = kServiceName);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void startLocationUpdates(double desiredAccuracy, double distanceFilter);
  void stopLocationUpdates();
  void setAllowsMapCorrection(bool allowed);
  void markAsHavingReceivedLocation();
  void setProxyForRemoteClient(bool proxy);
  void requestAuthorization(int32_t status);
  void setShowLocationPrompt(bool show);

  // The last authorization status the daemon sent; none before the first.
  std::optional<int32_t> authorizationStatus() const;
  // The newest record the daemon sent; false before the first.
  bool lastLocation(std::vector<uint8_t>& record) const;
  // Every record of the last location message (a batch), oldest first.
  bool lastLocations(std::vector<uint8_t>& records) const;
  // The code of the last error message; none before the first.
  std::optional<int32_t> lastErrorCode() const;
  // Messages dropped because their bytes did not decode.
  uint64_t problems() const { return problems_.load(); }

  void invalidate();

  struct Token {};
  Client(Token, EventCallback callback, void* context);

 private:
  void send(const std::string& name, const std::vector<uint8_t>* info);
  void onMessage(const std::string& name, const std::vector<uint8_t>& info, bool hasInfo);

  EventCallback callback_;
  void* context_;
  std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<ipc::StreamConnection> connection_;
  std::shared_ptr<TimerSource> watchdog_;
  mutable std::mutex mutex_;
  bool valid_ = true;
  std::optional<int32_t> status_;
  std::optional<int32_t> error_;
  std::vector<uint8_t> lastRecords_;
  std::atomic<uint64_t> problems_{0};
};

}  // namespace plat::locationclient
