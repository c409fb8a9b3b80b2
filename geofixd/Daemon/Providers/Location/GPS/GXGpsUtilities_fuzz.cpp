// Outside texts of the SUPL set-up. The first byte chooses: with bit 7 set the
// rest is the network-configuration store (written under a root of the
// process's own, removed at exit), and every APN handed out must reach the
// Internet over UMTS or an unknown technology; otherwise the rest is an H-SLP
// host, checked under the flags of bits 0 and 1. No input may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"
#include "platform/files/Files.h"
#include "platform/netconfig/NetworkConfiguration.h"
#include "platform/testing/ScopedPlatformRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if (mode & 0x80) {
    static plat::testing::ScopedPlatformRoot* root = [] {
      auto* made = new plat::testing::ScopedPlatformRoot;
      std::filesystem::create_directories(std::filesystem::path(plat::netconfig::path()).parent_path());
      std::atexit([] { delete root; });
      return made;
    }();
    (void)root;
    if (!plat::files::writeAtomically(plat::netconfig::path(), data + 1, size - 1, 0644).ok()) std::abort();
    for (const auto& apn : GXGpsUtilities::getAllowedWcdmaInternetApns()) {
      if ((apn.typeMask & 1u) == 0) std::abort();
      if (apn.techTypeMask != 0 && (apn.techTypeMask & 1u) == 0) std::abort();
    }
    return 0;
  }
  const std::string host(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool wildCard = mode & 1;
  const bool general = mode & 2;
  const bool valid = GXGpsUtilities::validHslpAddressSpecification(host, wildCard, general);
  if (valid && host.size() > GXGpsUtilities::kMaxHslpLength) std::abort();
  GXGpsUtilities::validHslpAddress(host, "^[-[:alnum:]_.*]+$", wildCard);
  return 0;
}
