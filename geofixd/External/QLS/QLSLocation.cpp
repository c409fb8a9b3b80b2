/*
 * Turns the position's field list into its shared message operations.
 */
#include "geofixd/External/QLS/QLSLocation.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSLocation)
