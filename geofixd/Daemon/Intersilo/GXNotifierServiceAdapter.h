// GXNotifierServiceAdapter: the service end of a notifier. It stands in front
// of one notifier (seen only as a GXNotifierBase), receives register,
// unregister and forget calls from other silos through proxies, turns each
// calling proxy end (the coparty) into a client number of the notifier and
// passes the call on.
//
// Contract:
// - Every operation except create, notifier() and debugDescription runs in
//   the adapter's silo (asserted).
// - The first call from a pair, whichever it is, makes the pair a client of
//   the notifier (addClient); later calls from the same pair reuse its number
//   (-1, recorded as well, once the notifier has been shut down). The entry
//   lives until forget() for that coparty; the queued forget keeps the
//   coparty alive, so an address is never confused with a later pair.
// - The notifier is set at most once (a second setAdaptedNotifier stops the
//   process, also with the same notifier); it can be set only while the
//   adapter is valid. invalidate() clears it.
// - A vended service's adapter owns its notifier (adoptNotifier, in
//   beginService): the class's GXServiceInstance answers it while it runs.
// - endService shuts the notifier down; an adopted one is then withdrawn from
//   its GXServiceInstance, the adapter invalidated (calls still queued find no
//   notifier) and the notifier destroyed, in the silo. A service started again
//   after a retirement makes a new one.
//
// Each notifier service derives its adapter from this class and adopts its
// own protocol (built on GXNotifierServiceProtocol):
//
//   class GXClockAdapter : public GXServiceAdapter<GXClockAdapter, GXNotifierServiceAdapter, GXClockProtocol> {
//    public:
//     static constexpr const char* kSiloName = "GXClockSilo";  // made once
//     GXClock* adaptee() const { return static_cast<GXClock*>(notifier()); }
//     void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
//       initWithInboundProtocol(&GXClockProtocol::protocol(), &GXClockClientProtocol::protocol(), silo);
//     }
//     void beginService() override { adoptNotifier(std::make_unique<GXClock>(silo())); }
//   };
//   // listed in the program's table: registerClass<GXClockAdapter>("GXClockAdapter")
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Intersilo/GXNotifierBase.h"

class GXNotifierData;

class GXNotifierServiceAdapter : public GXIntersiloService, public virtual GXNotifierServiceProtocol {
 public:
  // A plain adapter in `silo` (GXNotifierServiceProtocol in,
  // GXNotifierServiceClientProtocol out); not yet valid.
  static std::shared_ptr<GXNotifierServiceAdapter> create(const std::shared_ptr<GXSilo>& silo);

  GXNotifierServiceAdapter() = default;
  ~GXNotifierServiceAdapter() override;

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;

  // Nothing is ignored; see the contract for the rest.
  void setAdaptedNotifier(GXNotifierBase* notifier);
  GXNotifierBase* notifier() const { return notifier_.load(std::memory_order_acquire); }
  // Sets valid to false, then clears the notifier.
  void invalidate();
  // Adapts `notifier` and owns it until endService; GXServiceInstance<T>
  // answers it meanwhile. Inside the silo, while valid.
  template <class T>
  T* adoptNotifier(std::unique_ptr<T> notifier) {
    T* raw = notifier.get();
    setAdaptedNotifier(raw);
    if (raw == nullptr) return nullptr;
    owned_ = std::move(notifier);
    GXServiceInstance<T>::announce(raw);
    withdraw_ = [raw] { GXServiceInstance<T>::withdraw(raw); };
    return raw;
  }

  void registerForNotificationRegistrationInfo(GXIntersiloReturnAddress coparty, int32_t notification,
                                               std::shared_ptr<GXNotifierData> info) override;
  void unregisterForNotification(GXIntersiloReturnAddress coparty, int32_t notification) override;
  void forget(GXIntersiloReturnAddress coparty) override;
  // The client number of `coparty`, making it a client on first contact.
  int32_t notifierClientNumForCoparty(const GXIntersiloReturnAddress& coparty);

  // Shuts the notifier down, then withdraws and destroys an adopted one.
  void endService() override;

  // The description, then "ClientIntegerMap: (" with one "<address> = <number>"
  // per coparty in address order. Call it inside the silo.
  std::string debugDescription() const;

 private:
  static uint64_t keyOf(const GXIntersiloReturnAddress& coparty);

  // Coparty (proxy end address) -> client number.
  std::map<uint64_t, int32_t> clients_;
  std::atomic<GXNotifierBase*> notifier_{nullptr};
  std::unique_ptr<GXNotifierBase> owned_;
  std::function<void()> withdraw_;
};
