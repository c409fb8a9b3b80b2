/*
 * Turns the EV-DO sector's field list into its message operations.
 */
#include "geofixd/External/QLS/QLSCdmaEvdoTower.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSCdmaEvdoTower)
