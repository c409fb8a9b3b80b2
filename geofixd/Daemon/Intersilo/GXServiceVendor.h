// GXServiceVendor: the process-wide registry of running services.
//
// Resolves a name to a service class (the class named N, else the class named
// N + "Adapter"; see GXIntersiloServiceClass), creates the service in its own
// silo, starts it, hands out proxies to it, retires it, and watches every
// started service's silo, and the main silo, with a heartbeat.
//
// Ordering guarantees:
// - A service is constructed synchronously in its silo while the vendor is
//   held (no other vendor request proceeds meanwhile), so its constructor and
//   initInSilo must not call the vendor. Its beginService is the first task
//   the vendor then queues into the silo, so every call reaching it through a
//   proxy runs after beginService.
// - Two first lookups of one name at once yield one instance.
// - retireServiceWithName runs endService in the service's silo and then
//   makes it invalid, both before it returns; later calls through existing
//   proxies are dropped (a syncget answers a value-initialised result). A
//   later lookup of the name makes a new instance.
// - getServiceWithName for a service that is not yet running,
//   retireServiceWithName and synchronous proxy calls must not be made from
//   inside the target's own silo (that stops the process with a message).
//
// The heartbeat: when location services are enabled at the moment the vendor
// is first used (read once) and "GXServiceVendor.HeartbeatCheckInterval"
// (seconds, default 15) is above 0, every interval the vendor queues a
// heartbeat into each tracked silo. A silo 2 to 8 heartbeats behind draws a
// warning at every check; one more than 8 behind ends the process: a
// "HeartAttack" stackshot attempt, then a chain of calls through the class of
// every blocked service, then exit with a non-zero status (an assertion on
// internal builds), so that a supervisor sees the failure.
//
// Example:
//   auto proxy = GXServiceVendor::proxyForService("GXWifiService");
//   if (proxy) bool has = proxy->syncget(&GXWifiServiceProtocol::syncgetDoSync, fn);
//
// All operations may be called from any thread (subject to the rules above).
#pragma once

#include <memory>
#include <string>

class GXSilo;
class GXIntersiloProxy;
class GXIntersiloServiceClass;
class GXIntersiloServiceProtocol;

class GXServiceVendor {
 public:
  GXServiceVendor() = delete;

  // Sets the vendor up once; every other operation calls it first.
  static void initialize();
  // Reads the heartbeat interval and the location-services state and applies
  // them (done once by initialize).
  static void rereadConfiguration();

  // Resolves `name` to a class and its silo; both are cleared first. True
  // when both were found (the class is supported and has a silo).
  static bool getKeyClassAndSiloForServiceWithName(const GXIntersiloServiceClass** keyClass,
                                                   std::shared_ptr<GXSilo>* silo, const std::string& name);
  // The running service, made and started on first use; null when the class
  // is not supported or has no silo. A name without any class stops the
  // process (a programmer error).
  static std::shared_ptr<GXIntersiloServiceProtocol> getServiceWithName(const std::string& name);
  static bool ensureServiceIsRunning(const std::string& name);
  // A class exists, is supported and has a silo; makes no service.
  static bool isServiceEnabled(const std::string& name);
  static bool isServiceRunning(const std::string& name);
  static std::shared_ptr<GXSilo> getSiloForService(const std::string& name);
  // The caller's end of a new proxy pair to the service (started on first
  // use), or null.
  static std::shared_ptr<GXIntersiloProxy> proxyForService(const std::string& name);
  // As proxyForService, with the client service registered as the proxy's
  // delegate in the client's silo, so that the service can call it back.
  static std::shared_ptr<GXIntersiloProxy> proxyForServiceForClient(const std::string& name,
                                                                    const std::string& clientName);
  // Stops and removes the service; nothing when it is not running.
  static void retireServiceWithName(const std::string& name);

  // The current heartbeat interval in seconds (0 or less: off).
  static double heartbeatInterval();
};
