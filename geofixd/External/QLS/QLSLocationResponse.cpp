/*
 * Turns the location answer's field list into its message operations.
 */
#include "geofixd/External/QLS/QLSLocationResponse.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSLocationResponse)
