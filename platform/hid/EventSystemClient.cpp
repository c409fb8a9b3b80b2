#include "platform/hid/EventSystemClient.h"

#include "platform/hid/IioBackend.h"
#include "platform/hid/RecordingBackend.h"
#include "platform/runloop/RunLoop.h"

namespace plat::hid {

StatusOr<std::unique_ptr<EventSystemClient>> EventSystemClient::create(const Options& options) {
  std::unique_ptr<SensorBackend> backend;
  if (options.source == "recording") {
    auto loaded = RecordingBackend::load(options.recording);
    if (!loaded.ok()) return loaded.status();
    backend = std::move(*loaded);
  } else if (options.source == "iio") {
    auto opened = IioBackend::open();
    if (!opened.ok()) return opened.status();
    backend = std::move(*opened);
  } else {
    return Status(StatusCode::kInvalidArgument, "unknown sensor source \"" + options.source + "\"");
  }
  return std::make_unique<EventSystemClient>(std::move(backend));
}

EventSystemClient::EventSystemClient(std::unique_ptr<SensorBackend> backend)
    : backend_(std::move(backend)), selected_(new std::atomic<bool>[backend_->services().size()]) {
  for (size_t i = 0; i < backend_->services().size(); ++i) selected_[i] = false;
}

EventSystemClient::~EventSystemClient() {
  *alive_ = false;
  unschedule();
}

void EventSystemClient::setEventCallback(EventCallback callback, void* refcon) {
  std::lock_guard<std::mutex> lock(mutex_);
  eventCallback_ = std::move(callback);
  eventRefcon_ = refcon;
}

void EventSystemClient::setResetCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  resetCallback_ = std::move(callback);
}

void EventSystemClient::setServiceAddedCallback(ServiceCallback callback, void* refcon) {
  std::lock_guard<std::mutex> lock(mutex_);
  serviceAdded_ = std::move(callback);
  serviceRefcon_ = refcon;
}

void EventSystemClient::schedule(RunLoop& loop) {
  std::vector<size_t> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loop_) return;
    loop_ = &loop;
    pending.swap(unannounced_);
  }
  backend_->start(loop, [this](size_t service, const Event& event) { deliver(service, event); });
  for (size_t i : pending) {
    loop.perform([this, i, alive = alive_] {
      if (!*alive || !selected_[i]) return;
      ServiceCallback added;
      void* refcon = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        added = serviceAdded_;
        refcon = serviceRefcon_;
      }
      if (added) added(refcon, backend_->services()[i]);
    });
  }
}

void EventSystemClient::unschedule() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loop_) return;
    loop_ = nullptr;
  }
  backend_->stop();
}

void EventSystemClient::setMatching(const std::vector<ValueRef>& matches) { select(&matches); }

void EventSystemClient::removeMatching() { select(nullptr); }

void EventSystemClient::select(const std::vector<ValueRef>* matches) {
  const auto& services = backend_->services();
  std::vector<size_t> announce;
  RunLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    matchAll_ = matches == nullptr;
    matching_ = matches ? *matches : std::vector<ValueRef>{};
    for (size_t i = 0; i < services.size(); ++i) {
      bool on = matchAll_;
      for (const ValueRef& m : matching_) on = on || services[i]->matches(m);
      selected_[i] = on;
      if (on) announce.push_back(i);
    }
    loop = loop_;
    if (!loop) {
      unannounced_ = announce;
      return;
    }
  }
  for (size_t i : announce) {
    loop->perform([this, i, alive = alive_] {
      if (!*alive || !selected_[i]) return;
      ServiceCallback added;
      void* refcon = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        added = serviceAdded_;
        refcon = serviceRefcon_;
      }
      if (added) added(refcon, backend_->services()[i]);
    });
  }
}

std::vector<std::shared_ptr<ServiceClient>> EventSystemClient::copyServices() const {
  std::vector<std::shared_ptr<ServiceClient>> out;
  const auto& services = backend_->services();
  for (size_t i = 0; i < services.size(); ++i)
    if (selected_[i]) out.push_back(services[i]);
  return out;
}

void EventSystemClient::deliver(size_t service, const Event& event) {
  if (!selected_[service]) return;
  // Set before scheduling and kept: read without the lock on the hot path.
  if (eventCallback_) eventCallback_(eventRefcon_, backend_->services()[service].get(), event);
}

bool EventSystemClient::setProperty(const std::string& key, ValueRef value) {
  if (!value) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  properties_->setEntry(key, value);
  propertySets_.emplace_back(key, value);
  return true;
}

ValueRef EventSystemClient::copyProperty(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ValueRef v = properties_->entry(key);
  return v ? v->deepCopy() : nullptr;
}

std::vector<ValueRef> EventSystemClient::matchingForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return matching_;
}

bool EventSystemClient::matchesEverythingForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return matchAll_;
}

std::vector<std::pair<std::string, ValueRef>> EventSystemClient::propertiesSetForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return propertySets_;
}

void EventSystemClient::resetForTesting() {
  RunLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loop = loop_;
  }
  if (!loop) return;
  loop->perform([this, alive = alive_] {
    if (!*alive) return;
    std::function<void()> reset;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reset = resetCallback_;
    }
    if (reset) reset();
  });
}

}  // namespace plat::hid
