// GXVendorFatalChainEnd: the last link of the fatal heartbeat chain.
//
// Its class step ends the process: with an assertion on internal builds, and
// otherwise at once with a non-zero exit status (a hung daemon is a failure;
// a supervisor that restarts on failure must see it). Not a service of its
// own: not supported, no silo.
#pragma once

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

class GXVendorFatalChainEnd final : public GXIntersiloService {
 public:
  static constexpr int kExitStatus = 1;

  static bool isSupported() { return false; }
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
  [[noreturn]] static void becameFatallyBlockedStep(GXIntersiloServiceClass::ServiceList& rest);

  void initInSilo(const std::shared_ptr<GXSilo>&) override {}
  void beginService() override {}
  void endService() override {}
};
