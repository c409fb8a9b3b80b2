/*
 * Turns the LTE cell's field list into its message operations.
 */
#include "geofixd/External/QLS/QLSLteCellTower.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSLteCellTower)
