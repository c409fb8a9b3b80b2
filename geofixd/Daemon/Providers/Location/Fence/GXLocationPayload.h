// GXLocationPayload: a location record in a name/value container, as client
// messages carry it: "Locations" holds LocationCount records of 136 bytes
// each (GXLocationRecordBytes.h), "LocationCount" their number (int32).
//
// The writer puts in one record. The reader gives the last record, and
// false with the default record for a missing key, a count below 1 or
// "Locations" shorter than the count's records: it never reads past the
// data. Nothing is logged. Pure functions over their arguments.
//
//   GXNameValuePair payload;
//   if (GXLocationPayloadWrite(fix, payload)) message.set(kGXConnectionMessageLocationKey, payload);
//   GXTypeLocation back;
//   if (!GXLocationPayloadRead(back, payload)) useDefault();
#pragma once

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

class GXNameValuePair;

bool GXLocationPayloadWrite(const GXTypeLocation& location, GXNameValuePair& container);
bool GXLocationPayloadRead(GXTypeLocation& location, const GXNameValuePair& container);
