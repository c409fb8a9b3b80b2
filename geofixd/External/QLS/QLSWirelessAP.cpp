#include "geofixd/External/QLS/QLSWirelessAP.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSWirelessAP)
