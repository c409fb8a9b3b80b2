/*
 * Chooses which provider variant the process runs and gives callers outside its silo a blocking
 * way in. create reads the mock setting once per call, so a later change does not swap a provider
 * already made. doSync goes through the vendor's proxy, and clients are made with the same service
 * name, so both reach the vended provider rather than a private one.
 */
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider.h"

#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderDummy.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderMock.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"

// Registered beside the provider: every user of doSync links this object.

namespace {
constexpr const char* kServiceName = "GXAutopauseProvider";
}

GXAutopauseProvider::GXAutopauseProvider(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {}

GXAutopauseProvider::~GXAutopauseProvider() = default;

std::unique_ptr<GXAutopauseProvider> GXAutopauseProvider::create(std::shared_ptr<GXSilo> silo) {
  bool mock = false;
  if (GXDaemonSettings::instance()->get("GXAutopauseProvider.Mock", mock, -1) && mock)
    return std::make_unique<GXAutopauseProviderMock>(std::move(silo));
  return std::make_unique<GXAutopauseProviderDummy>(std::move(silo));
}

// The block may capture the caller's locals by reference, since syncget waits for it to finish.
bool GXAutopauseProvider::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return false;
  // Set inside the silo by the wrapper itself, so an empty block still answers true, while a
  // missing proxy answers false.
  bool ran = false;
  proxy->syncget(&GXAutopauseProviderProtocol::syncgetDoSync, Block([&](GXAutopauseProvider* provider) {
                   ran = true;
                   if (block) block(provider);
                 }));
  return ran;
}

std::string GXAutopauseProvider::notificationName(const GXAutopauseProvider_Type::Notification& notification) {
  char text[32];
  // 32 bytes hold any 32-bit value: the longest, -2147483648, takes 11 characters and the
  // terminator.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

bool GXAutopauseProvider::noteRegistration(bool registered,
                                           const GXAutopauseProvider_Type::Notification& notification) {
  // Both formats take exactly one string, the decimal name, so notification 0 is logged as "Client
  // registered for 0".
  GXLOG("Generic", kGXLogStatus, registered ? "PAUSE: Client registered for %s\n" : "PAUSE: Client unregistered for %s\n",
        notificationName(notification).c_str());
  return true;
}

namespace GXAutopauseProvider_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXAutopauseProvider_Type
