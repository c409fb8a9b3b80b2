// GXIntersiloService: the base class of every concrete service (its adapter).
//
// A service lives in its own silo, is made by the vendor (GXServiceVendor) by
// class name in that silo, started with beginService as the first task the
// vendor queues there, reached from other silos only through proxies, and
// retired with endService, after which it is no longer valid and every call
// that still reaches it through a proxy is dropped.
//
// A concrete service (an adapter that forwards blocks to the object doing the
// work derives from GXServiceAdapter instead, which supplies that forwarding
// and the silo):
//   class GXTimeManagerAdapter : public GXIntersiloService, public virtual GXTimeManagerProtocol {
//    public:
//     static std::shared_ptr<GXSilo> getSilo();   // GXDispatchSilo "GXTimeManagerSilo", made once
//     void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
//       initWithInboundProtocol(&GXTimeManagerProtocol::protocol(),
//                               &GXTimeManagerClientProtocol::protocol(), silo);
//     }
//     void beginService() override;
//     void endService() override;
//   };
//   // and a line in its program's table of services (GXDaemonServices)
//
// A service is hydrated when its inbound and outbound interfaces and its silo
// are set; the vendor discards one that is not. valid() is changed only by
// the vendor, inside the service's silo.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

class GXIntersiloService : public virtual GXIntersiloServiceProtocol,
                           public std::enable_shared_from_this<GXIntersiloService> {
 public:
  ~GXIntersiloService() override;

  bool valid() const override { return valid_.load(std::memory_order_acquire); }
  void setValid(bool valid) override { valid_.store(valid, std::memory_order_release); }
  const std::shared_ptr<GXSilo>& silo() const { return silo_; }
  const std::shared_ptr<const GXIntersiloInterface>& inboundInterface() const { return inboundInterface_; }
  const std::shared_ptr<const GXIntersiloInterface>& outboundInterface() const { return outboundInterface_; }
  bool isHydrated() const { return inboundInterface_ && outboundInterface_ && silo_; }
  const GXIntersiloServiceClass* serviceClass() const override { return class_; }
  // The class name (or "GXIntersiloService") and the address.
  std::string description() const override;
  // The description, then "\nSilo: ", "\nInbound: " and "\nOutbound: " with
  // the silo's and the two interfaces' debug descriptions.
  std::string debugDescription() const;

  // Abstract: concrete services pass their protocols and the silo to
  // initWithInboundProtocol.
  virtual void initInSilo(const std::shared_ptr<GXSilo>& silo);
  // Builds the inbound interface down to GXIntersiloServiceProtocol and the
  // outbound one down to GXIntersiloClientProtocol and stores the silo.
  // Missing arguments leave the service unhydrated; a protocol that does not
  // reduce to its base, or a second call, stops the process.
  void initWithInboundProtocol(const GXIntersiloProtocol* inbound, const GXIntersiloProtocol* outbound,
                               std::shared_ptr<GXSilo> silo);

  // Abstract: the operations every service provides.
  void beginService() override;
  void endService() override;

  // Class operations; concrete classes hide them with their own.
  static bool isSupported() { return true; }
  static std::shared_ptr<GXSilo> getSilo();  // abstract

  // The registry's factory (see GXIntersiloServiceClass::of).
  template <class T>
  static std::shared_ptr<GXIntersiloServiceProtocol> createService(const std::shared_ptr<GXSilo>& silo) {
    std::shared_ptr<T> service = makeWithClass<T>();
    service->initInSilo(silo);
    if (!service->isHydrated()) return nullptr;
    return service;
  }
  // A new T bound to its class, not yet initialised.
  template <class T>
  static std::shared_ptr<T> makeWithClass() {
    std::shared_ptr<T> service = std::make_shared<T>();
    service->class_ = &GXIntersiloServiceClass::of<T>(nullptr);
    return service;
  }

 protected:
  GXIntersiloService() = default;

 private:
  std::atomic<bool> valid_{false};
  std::shared_ptr<GXSilo> silo_;
  std::shared_ptr<const GXIntersiloInterface> inboundInterface_;
  std::shared_ptr<const GXIntersiloInterface> outboundInterface_;
  const GXIntersiloServiceClass* class_ = nullptr;
};
