/*
 * Maps the certificate and key paths under the root on each call and loads the identity from that
 * pair.
 */
#include "platform/activation/DeviceActivation.h"

#include "platform/paths/Paths.h"

namespace plat::activation {

StatusOr<std::shared_ptr<const ClientIdentity>> copyDeviceIdentity() {
  return ClientIdentity::fromPemFiles(paths::map(kCertificatePath), paths::map(kKeyPath));
}

}  // namespace plat::activation
