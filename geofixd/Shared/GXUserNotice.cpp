/*
 * Forwards header and message to the platform's notice at stop level.
 */
#include "geofixd/Shared/GXUserNotice.h"

#include "platform/notice/UserNotice.h"

void GXDisplayUserNotice(const std::string& header, const std::string& message) {
  plat::notice::display(plat::notice::kStopLevel, header, message);
}
