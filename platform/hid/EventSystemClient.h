// plat::hid::EventSystemClient: a client of the HID event system, over a
// sensor backend (SensorBackend): "recording" (RecordingBackend) or "iio"
// (IioBackend).
//
// The client sees the services its matching selects: setMatching() with a
// list of dictionaries selects each service whose properties hold every
// entry of one of them (an empty list: none); removeMatching() selects every
// service. Every selected service is announced to the service-added callback
// (with its refcon) on the scheduled loop, after the call that selected it
// returns, so the caller's own state is settled first. Events reach the event
// callback on the scheduled loop's thread, only from selected services.
// Client properties are kept and recorded for tests. A reset (the event
// system coming back) calls the reset callback on the loop.
//
// Callbacks are set before schedule(); matching and properties may change
// from any thread.
//
//   auto client = plat::hid::EventSystemClient::create({"recording", "/var/rec/profile.plist"});
//   (*client)->setEventCallback([](void*, plat::hid::ServiceClient* s, const plat::hid::Event& e) {...}, nullptr);
//   (*client)->schedule(loop);
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/HidEvent.h"
#include "platform/hid/Registry.h"
#include "platform/hid/SensorBackend.h"
#include "platform/hid/ServiceClient.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {
class RunLoop;
}

namespace plat::hid {

class EventSystemClient {
 public:
  struct Options {
    std::string source = "recording";  // or "iio"
    std::string recording;             // platform path of the profile
  };
  using EventCallback = std::function<void(void* refcon, ServiceClient* sender, const Event& event)>;
  using ServiceCallback = std::function<void(void* refcon, const std::shared_ptr<ServiceClient>& service)>;

  static StatusOr<std::unique_ptr<EventSystemClient>> create(const Options& options);
  // Over a backend made elsewhere (tests, other stand-ins).
  explicit EventSystemClient(std::unique_ptr<SensorBackend> backend);
  ~EventSystemClient();

  void setEventCallback(EventCallback callback, void* refcon);
  void setResetCallback(std::function<void()> callback);
  void setServiceAddedCallback(ServiceCallback callback, void* refcon);

  void schedule(RunLoop& loop);
  void unschedule();

  void setMatching(const std::vector<ValueRef>& matches);
  void removeMatching();
  // The selected services, in the backend's order.
  std::vector<std::shared_ptr<ServiceClient>> copyServices() const;

  bool setProperty(const std::string& key, ValueRef value);
  ValueRef copyProperty(const std::string& key) const;

  const Registry& registry() const { return backend_->registry(); }
  const std::vector<Status>& problems() const { return backend_->problems(); }

  // What the last setMatching set (null entries: removeMatching).
  std::vector<ValueRef> matchingForTesting() const;
  bool matchesEverythingForTesting() const;
  std::vector<std::pair<std::string, ValueRef>> propertiesSetForTesting() const;
  // The event system comes back: the reset callback runs on the loop.
  void resetForTesting();

 private:
  void select(const std::vector<ValueRef>* matches);
  void deliver(size_t service, const Event& event);

  std::unique_ptr<SensorBackend> backend_;
  std::unique_ptr<std::atomic<bool>[]> selected_;
  mutable std::mutex mutex_;
  RunLoop* loop_ = nullptr;
  EventCallback eventCallback_;
  void* eventRefcon_ = nullptr;
  std::function<void()> resetCallback_;
  ServiceCallback serviceAdded_;
  void* serviceRefcon_ = nullptr;
  std::vector<ValueRef> matching_;
  bool matchAll_ = false;
  std::vector<size_t> unannounced_;  // selected before the client was scheduled
  ValueRef properties_ = Value::dictionary();
  std::vector<std::pair<std::string, ValueRef>> propertySets_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace plat::hid
