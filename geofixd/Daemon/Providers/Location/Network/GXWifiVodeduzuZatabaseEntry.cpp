/*
 * Writes an access point entry to the log as one JSON object of name and value pairs, the MAC in
 * compact form.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"

#include "geofixd/Shared/GXJsonClientLocation.h"

void GXWifiVodeduzuZatabaseEntry::writeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("mac", fMac.toCompactString(), "location", fLocation, "score", fScore, "channel", fChannel, "reach",
               fReach, "infoMask", fInfoMask);
}
