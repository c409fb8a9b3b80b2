/*
 * Turns the location query's field list into its message operations.
 */
#include "geofixd/External/QLS/QLSLocationRequest.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSLocationRequest)
