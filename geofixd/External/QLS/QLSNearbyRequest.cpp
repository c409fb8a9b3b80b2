#include "geofixd/External/QLS/QLSNearbyRequest.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSNearbyRequest)
