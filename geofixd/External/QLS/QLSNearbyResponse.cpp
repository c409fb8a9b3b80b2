#include "geofixd/External/QLS/QLSNearbyResponse.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSNearbyResponse)
