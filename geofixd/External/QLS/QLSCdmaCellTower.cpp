/*
 * Turns the CDMA cell's field list into its message operations.
 */
#include "geofixd/External/QLS/QLSCdmaCellTower.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSCdmaCellTower)
