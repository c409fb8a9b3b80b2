#include "geofixd/External/QLS/QLSScdmaCellTower.h"

#include "geofixd/External/QLS/QLSMessageOps.h"

QLS_DEFINE_MESSAGE(QLSScdmaCellTower)
