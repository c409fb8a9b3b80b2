// GXDaemonServices: the daemon's one table of services.
//
// Lists every service class the daemon can vend (registered with the class
// registry by name, see GXIntersiloServiceClass; the vendor adds the
// framework's own kernote notifier), the services it starts at
// launch in start order, and those its shutdown retires in retire order.
// Nothing registers itself: a program (or a test) that vends these services
// by name calls registerClasses() first; it may be called again.
#pragma once

#include <string>
#include <vector>

class GXDaemonServices {
 public:
  GXDaemonServices() = delete;

  static void registerClasses();
  static const std::vector<std::string>& startedNames();
  static const std::vector<std::string>& retiredNames();
};
