// Any request a peer can make of the telephony stand-in, through the server's
// handler: answered or refused, and the server still serves, never a crash.
// The first byte picks the request (one beyond the known ones is refused);
// the rest is its info as a property list of any root, sent as the wire
// encodes it (the frame decoder itself is TelephonyWire_fuzz's). The server
// replays the default recording on a temporary root of this process.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/plist/Plist.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/telephony/TelephonyWire.h"
#include "platform/testing/TempPattern.h"

namespace {

namespace tel = plat::telephony;
namespace wire = plat::telephony::wire;

const char* const kRequests[] = {
    wire::kRegister,          wire::kUnregister,          wire::kCopyCellMonitor,       wire::kCopyRegistration,
    wire::kSetTemperaturePeriod, wire::kDumpBasebandState, wire::kCreateWakeAssertion, wire::kReleaseWakeAssertion,
    wire::kCopyValue,         wire::kSetCampOnlyMode,     wire::kFetchNetworkTime,      wire::kResetModem,
    wire::kSetCellTracking,   wire::kCopyCellTrackingStatus, wire::kModifyTrackedCells, wire::kCopyTrackedCells,
    wire::kCopyTrackedCellCount, wire::kCopyCellTrackingLimit, wire::kRefreshCellMonitor, wire::kNotification,
    "NoSuchRequest",          wire::kCopyEmergencyCallStatus, wire::kCopyE911OverWifiStatus,
    wire::kCopyEmergencyCallbackMode, wire::kCopyE911OverLteMode, wire::kAddIdentifierException,
};

std::string gRoot;

void removeRoot() {
  tel::TelephonyServer::shared().stop();
  std::error_code ignored;
  std::filesystem::remove_all(gRoot, ignored);
}

// Made once and kept for the life of the process.
std::shared_ptr<tel::TelephonyConnection> connection() {
  static std::shared_ptr<tel::TelephonyConnection>* made = [] {
    gRoot = plat::testing::tempPattern("telephony_server_fuzz.XXXXXX");
    if (!mkdtemp(gRoot.data())) std::abort();
    setenv("PLATFORM_ROOT", gRoot.c_str(), 1);
    std::atexit(removeRoot);
    if (!tel::TelephonyServer::shared().start()) std::abort();
    auto* c = new std::shared_ptr<tel::TelephonyConnection>(
        tel::TelephonyConnection::create([](const std::string&, plat::ValueRef) {}));
    if (!*c) std::abort();
    return c;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::shared_ptr<tel::TelephonyConnection> c = connection();
  const char* request = kRequests[data[0] % (sizeof(kRequests) / sizeof(kRequests[0]))];
  plat::ValueRef info = plat::plist::decode(data + 1, size - 1);
  (void)c->ask(request, info);
  // Still served: the registration is answered whatever came before.
  if (!c->ask(wire::kCopyRegistration)) std::abort();
  return 0;
}
