/*
 * Builds the client under the same service name the adapter is known by, handing over silo and
 * callback but leaving context a borrowed pointer.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

std::unique_ptr<GXGpsController_Type::Client> GXGpsController_Type::Client::create(Callback callback, void* context,
                                                                                     std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>("GXGpsController", std::move(silo), std::move(callback), context);
}
