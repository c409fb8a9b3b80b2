/*
 * setState turns a dictionary into the three pause flags and hands them to notifyClientsWithData,
 * the one route here by which data reaches clients. Registering and unregistering only go through
 * noteRegistration, and the value is logged on one line whether it is accepted or rejected.
 */
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderMock.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/text/Format.h"

namespace {

constexpr const char* kCategory = "Generic";

// The state's description on one line: each line break becomes a pilcrow.
std::string oneLine(const plat::ValueRef& state) {
  // A rejected null state is logged through here too, so it must be tested before it is
  // dereferenced.
  std::string text = state ? plat::text::describe(*state) : std::string("(null)");
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\xC2\xB6";
    else
      out += c;
  }
  return GXLogBounded(out);
}

// The kind is tested before boolValue is called, so a missing key or an integer 1 gives false.
bool flag(const plat::Value& state, const char* key) {
  plat::ValueRef value = state.entry(key);
  return value && value->is(plat::Kind::Boolean) && value->boolValue();
}

}  // namespace

GXAutopauseProviderMock::GXAutopauseProviderMock(std::shared_ptr<GXSilo> silo) : GXAutopauseProvider(std::move(silo)) {
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Constructing GXAutopauseProviderMock\n");
}

GXAutopauseProviderMock::~GXAutopauseProviderMock() = default;

void GXAutopauseProviderMock::setState(const plat::ValueRef& state) {
  // Held until after the notification, so that two callers cannot interleave their checks and
  // publications.
  GXMutexGuard guard(fMutex);
  if (!state || !state->is(plat::Kind::Dictionary)) {
    GXLOG_ERROR("PAUSE: Invalid data: %s\n", oneLine(state).c_str());
    return;
  }
  GXAutopauseProvider_Type::NotificationData data;
  data.other = flag(*state, "other");
  data.vehicularNavigation = flag(*state, "vehicularNavigation");
  data.fitness = flag(*state, "fitness");
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Mocking state: %s\n", oneLine(state).c_str());
  notifyClientsWithData(GXAutopauseProvider_Type::kNotificationPauseState, data, true, -1, false);
}

bool GXAutopauseProviderMock::registerForNotificationInternal(const GXAutopauseProvider_Type::Notification& n) {
  return noteRegistration(true, n);
}

bool GXAutopauseProviderMock::unregisterForNotificationInternal(const GXAutopauseProvider_Type::Notification& n) {
  return noteRegistration(false, n);
}
