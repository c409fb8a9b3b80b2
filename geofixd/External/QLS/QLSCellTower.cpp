/*
 * Turns the GSM and UMTS cell's field list into its operations.
 */
#include "geofixd/External/QLS/QLSCellTower.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSCellTower)
