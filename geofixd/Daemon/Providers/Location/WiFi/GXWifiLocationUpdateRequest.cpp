/*
 * Formats a request as one line of text, taking its age as the reference time minus the stored
 * timestamp; after reset() the timestamp is -1, so the age reads one second more than the clock.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationUpdateRequest.h"

#include <iomanip>
#include <sstream>

#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

std::string GXWifiLocationUpdateRequest::toString() const {
  return toString(gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count());
}

std::string GXWifiLocationUpdateRequest::toString(double now) const {
  std::ostringstream out;
  out << "Request, type, " << fType << " lowPriority, " << (fLowPriority ? 1 : 0) << " urgent, " << (fUrgent ? 1 : 0)
      << " numOfRequestedScans, " << fNumOfRequestedScans << " timestatmp, " << std::fixed << std::setprecision(1)
      << fTimestamp << ", age, " << (now - fTimestamp);
  return out.str();
}
