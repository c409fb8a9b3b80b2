// GXMotionNotifier: the base of every motion data source that delivers
// samples at a rate, and the dispatchers that carry samples to clients.
//
// A client registers a dispatcher for a numbered notification with an update
// interval in seconds; a negative interval makes it a spectator. The notifier
// tells its subclass the smallest interval any client needs
// (minimumUpdateIntervalChanged; 0 when the last client goes), the subclass
// configures its sensor and answers the interval granted, and each sample is
// then handed to the clients thinned out to about their own intervals.
//
// Guarantees:
// - All state lives on the motion thread. addDispatcher, removeDispatcher and
//   setUpdateInterval hop there (GXMotionCore::runSync) and have taken effect
//   when they return; numberOfClients and numberOfSpectators read from any
//   thread without hopping. The virtuals and dispatch() run on the motion
//   thread.
// - A client at interval w on a granted interval g > 0 receives one sample of
//   divisor = max(1, round(w / g)) (halves away from zero); with g <= 0 every
//   sample. It receives the first sample after its registration, then every
//   divisor-th. Changing the minimum recomputes every divisor but keeps the
//   counters.
// - notifyClients delivers to clients in the order of their dispatchers'
//   addresses, then to every spectator in the order added (every sample).
// - Registered for system power, the notifier allows sleep at once and, when
//   the system will not sleep after all or powers on, re-applies every
//   notification's minimum interval (sensors lose their settings in sleep).
// - Dispatchers belong to their clients; a dispatcher is removed from every
//   notifier before its owner deletes it.
//
//   struct Accel : GXMotionNotifier {
//     Accel() : GXMotionNotifier("GXAccelerometer", 1, true) {}
//     double minimumUpdateIntervalChanged(int, double& w) override { return startSensor(w); }
//   };
//   GXMotionNotifier::CallbackDispatcher<Sample> d(&onSample, this);
//   accel.addDispatcher(0, &d, 0.01);
//   ...
//   accel.removeDispatcher(0, &d);
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/value/Value.h"

class GXMotionNotifier {
 public:
  // How one sample reaches one client.
  class Dispatcher {
   public:
    explicit Dispatcher(plat::ValueRef properties = nullptr) : properties_(std::move(properties)) {}
    virtual ~Dispatcher() = default;
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // On the motion thread; `size` bytes at `sample`.
    virtual void dispatch(int notification, const void* sample, size_t size) = 0;
    // Samples per delivery: the batch interval is this times the update interval.
    virtual unsigned getBatchSize() const { return 1; }
    // The client's wishes (the device-motion notifier reads them); may be null.
    virtual const plat::ValueRef& getProperties() const { return properties_; }

   protected:
    // A delivery that is one plain call, which the notifier then makes itself
    // (one indirect call less per sample): `thunk` calls `callback` with the
    // sample and `info` when the sample has at least `size` bytes.
    struct Direct {
      void (*thunk)(void (*callback)(), void* info, const void* sample) = nullptr;
      void (*callback)() = nullptr;
      void* info = nullptr;
      size_t size = 0;
    };
    Direct direct_;

   private:
    friend class GXMotionNotifier;
    plat::ValueRef properties_;
  };

  template <class T>
  class CallbackDispatcher;
  template <class T>
  class SiloDispatcher;
  template <class T>
  class SiloBufferDispatcher;
  template <class T>
  class BufferDispatcher;
  template <class T>
  class SingleSamplePollDispatcher;

  struct ClientEntry {
    Dispatcher* dispatcher;
    int32_t counter;
    int32_t divisor;
    double updateInterval;
    double batchInterval;
    Dispatcher::Direct direct{};  // the dispatcher's, copied when it is added
  };

  struct NotificationState {
    double minimumUpdateInterval = 0;
    double grantedUpdateInterval = 0;
    double minimumBatchInterval = 0;
    double grantedBatchInterval = 0;
    // In the order of the dispatchers' addresses, one entry each; contiguous,
    // so a delivery walks them without chasing nodes.
    std::vector<ClientEntry> clients;
    std::vector<Dispatcher*> spectators;
  };

  GXMotionNotifier(const char* name, int count, bool registerForSystemPower);
  virtual ~GXMotionNotifier();
  GXMotionNotifier(const GXMotionNotifier&) = delete;
  GXMotionNotifier& operator=(const GXMotionNotifier&) = delete;

  // The interval granted for the new minimum; the base grants -1.
  virtual double minimumUpdateIntervalChanged(int notification, double& interval);
  virtual double minimumBatchIntervalChanged(int notification, double& interval);
  virtual void numberOfSpectatorsChanged(int notification, int count);
  virtual void numberOfClientsChanged(int notification, int previous, int count);

  // Any thread. False (and an error record) for interval 0 or no dispatcher.
  bool addDispatcher(int notification, Dispatcher* dispatcher, double interval);
  void removeDispatcher(int notification, Dispatcher* dispatcher);
  void setUpdateInterval(int notification, Dispatcher* dispatcher, double& interval);
  // Any thread, without hopping; -1 (and an error record) for an unknown number.
  ssize_t numberOfClients(int notification) const;
  ssize_t numberOfSpectators(int notification) const;

  const char* name() const { return name_; }

  // The divisor of a client at `interval` on `granted`.
  static int32_t divisorFor(double interval, double granted);

 protected:
  // On the motion thread.
  // Inline (below): a sensor's callback delivers without another call.
  void notifyClients(int notification, const void* sample, size_t size);
  void notifyClientsUndecimated(int notification, const void* sample, size_t size);
  // On the motion thread: what subclasses read of a notification.
  const NotificationState& state(int notification) const { return states_[static_cast<size_t>(notification)]; }
  // A subclass's answer to a number it does not know: an error record, 0.
  double unrecognizedNotification() const;

 private:
  // (counter + 1) modulo divisor; the division only when a changed divisor
  // left the counter beyond its cycle, since it costs more than the rest of a
  // delivery.
  static void advance(ClientEntry& entry) {
    const int32_t next = entry.counter + 1;
    entry.counter = next < entry.divisor ? next : next == entry.divisor ? 0 : next % entry.divisor;
  }
  bool known(int notification) const;
  static std::vector<ClientEntry>::iterator findClient(NotificationState& state, Dispatcher* dispatcher);
  bool addDispatcherPrivate(int notification, Dispatcher* dispatcher, double interval);
  void removeDispatcherPrivate(int notification, Dispatcher* dispatcher);
  void setUpdateIntervalPrivate(int notification, Dispatcher* dispatcher, double interval);
  void recomputeDecimation(int notification);
  void updateMinimums(int notification);
  void publishCounts(int notification);
  void reapplyUpdateIntervals();
  void onSystemPower(int kind, int64_t identifier);

  const char* name_;
  const int count_;
  std::vector<NotificationState> states_;
  // Sizes published for readers on other threads.
  std::unique_ptr<std::atomic<ssize_t>[]> clientCounts_;
  std::unique_ptr<std::atomic<ssize_t>[]> spectatorCounts_;
  uint64_t powerToken_ = 0;
};

// By index, not iterator: a client's callback runs on this thread and may
// register or remove a dispatcher, which moves the entries.
inline void GXMotionNotifier::notifyClients(int n, const void* sample, size_t size) {
  NotificationState& s = states_[static_cast<size_t>(n)];
  for (size_t i = 0; i < s.clients.size(); ++i) {
    if (s.clients[i].counter == 0) {
      const Dispatcher::Direct& direct = s.clients[i].direct;
      if (direct.thunk && size >= direct.size) direct.thunk(direct.callback, direct.info, sample);
      else s.clients[i].dispatcher->dispatch(n, sample, size);
    }
    if (i < s.clients.size()) advance(s.clients[i]);
  }
  for (size_t i = 0; i < s.spectators.size(); ++i) s.spectators[i]->dispatch(n, sample, size);
}

// Calls the client at once, on the motion thread; allocates nothing. Final:
// the notifier makes its call itself (Direct), so an override of dispatch()
// would never run.
template <class T>
class GXMotionNotifier::CallbackDispatcher final : public GXMotionNotifier::Dispatcher {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using Callback = void (*)(const T& sample, void* info);
  CallbackDispatcher(Callback callback, void* info, plat::ValueRef properties = nullptr)
      : Dispatcher(std::move(properties)), callback_(callback), info_(info) {
    direct_.thunk = &call;
    direct_.callback = reinterpret_cast<void (*)()>(callback);
    direct_.info = info;
    direct_.size = sizeof(T);
  }

  void dispatch(int, const void* sample, size_t size) override {
    if (size >= sizeof(T)) {
      callback_(*static_cast<const T*>(sample), info_);
      return;
    }
    T copy{};
    std::memcpy(&copy, sample, size);
    callback_(copy, info_);
  }

 private:
  static void call(void (*callback)(), void* info, const void* sample) {
    reinterpret_cast<Callback>(callback)(*static_cast<const T*>(sample), info);
  }

  Callback callback_;
  void* info_;
};

// Posts a copy of each sample into the client's silo; once the dispatcher is
// destroyed, copies still queued are dropped, never delivered.
template <class T>
class GXMotionNotifier::SiloDispatcher : public GXMotionNotifier::Dispatcher {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using Callback = void (*)(const T& sample, void* info);
  SiloDispatcher(Callback callback, void* info, std::shared_ptr<GXSilo> silo, plat::ValueRef properties = nullptr)
      : Dispatcher(std::move(properties)), callback_(callback), info_(info), silo_(std::move(silo)) {}
  ~SiloDispatcher() override { valid_->store(false); }

  void dispatch(int, const void* sample, size_t size) override {
    T copy{};
    std::memcpy(&copy, sample, size < sizeof(T) ? size : sizeof(T));
    silo_->async([callback = callback_, info = info_, copy, valid = valid_] {
      if (valid->load()) callback(copy, info);
    });
  }

 private:
  Callback callback_;
  void* info_;
  std::shared_ptr<GXSilo> silo_;
  std::shared_ptr<std::atomic<bool>> valid_ = std::make_shared<std::atomic<bool>>(true);
};

// Collects `capacity` samples, then posts them as one run into the client's
// silo (dropped there when the dispatcher is gone) and starts a new buffer.
template <class T>
class GXMotionNotifier::SiloBufferDispatcher : public GXMotionNotifier::Dispatcher {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using Callback = void (*)(const T* samples, size_t count, void* info);
  SiloBufferDispatcher(Callback callback, void* info, std::shared_ptr<GXSilo> silo, unsigned capacity)
      : callback_(callback), info_(info), silo_(std::move(silo)), capacity_(capacity > 0 ? capacity : 1),
        buffer_(std::make_shared<T[]>(capacity_)) {}
  ~SiloBufferDispatcher() override { valid_->store(false); }

  unsigned getBatchSize() const override { return capacity_; }

  void dispatch(int, const void* sample, size_t size) override {
    T& slot = buffer_[position_];
    slot = T{};
    std::memcpy(&slot, sample, size < sizeof(T) ? size : sizeof(T));
    if (++position_ < capacity_) return;
    silo_->async([callback = callback_, info = info_, buffer = std::move(buffer_), count = capacity_,
                  valid = valid_] {
      if (valid->load()) callback(buffer.get(), count, info);
    });
    buffer_ = std::make_shared<T[]>(capacity_);
    position_ = 0;
  }

 private:
  Callback callback_;
  void* info_;
  std::shared_ptr<GXSilo> silo_;
  unsigned capacity_;
  std::shared_ptr<T[]> buffer_;
  unsigned position_ = 0;
  std::shared_ptr<std::atomic<bool>> valid_ = std::make_shared<std::atomic<bool>>(true);
};

// Collects `capacity` samples, then posts a copy of them to the client's task
// queue and reuses its buffer.
template <class T>
class GXMotionNotifier::BufferDispatcher : public GXMotionNotifier::Dispatcher {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using Handler = std::function<void(const T* samples, size_t count)>;
  BufferDispatcher(std::shared_ptr<plat::DispatchQueue> queue, Handler handler, unsigned capacity)
      : queue_(std::move(queue)), handler_(std::move(handler)), capacity_(capacity > 0 ? capacity : 1),
        buffer_(new T[capacity_]) {}

  unsigned getBatchSize() const override { return capacity_; }

  void dispatch(int, const void* sample, size_t size) override {
    T& slot = buffer_[position_];
    slot = T{};
    std::memcpy(&slot, sample, size < sizeof(T) ? size : sizeof(T));
    if (++position_ < capacity_) return;
    postBatch();
    position_ = 0;
  }

 private:
  void postBatch() {
    std::shared_ptr<T[]> copy(new T[position_]);
    std::memcpy(copy.get(), buffer_.get(), position_ * sizeof(T));
    queue_->async([handler = handler_, copy, count = position_] { handler(copy.get(), count); });
  }

  std::shared_ptr<plat::DispatchQueue> queue_;
  Handler handler_;
  unsigned capacity_;
  std::unique_ptr<T[]> buffer_;
  unsigned position_ = 0;
};

// Keeps the latest sample for a client that polls it from any thread.
template <class T>
class GXMotionNotifier::SingleSamplePollDispatcher : public GXMotionNotifier::Dispatcher {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SingleSamplePollDispatcher() = default;

  void dispatch(int, const void* sample, size_t size) override {
    lock();
    std::memcpy(&latest_, sample, size < sizeof(T) ? size : sizeof(T));
    hasSample_ = true;
    unlock();
  }

  // The latest sample into `out`; false (and `out` untouched) before the first.
  bool read(T& out) const {
    lock();
    bool has = hasSample_;
    if (has) out = latest_;
    unlock();
    return has;
  }

 private:
  void lock() const {
    while (spin_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() const { spin_.clear(std::memory_order_release); }

  mutable std::atomic_flag spin_;
  T latest_{};
  bool hasSample_ = false;
};
