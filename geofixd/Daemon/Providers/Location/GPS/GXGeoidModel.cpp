/*
 * Answers false and leaves the undulation argument as the caller set it.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXGeoidModel.h"

bool GXGeoidModel::getUndulationFromDefenseMappingAgency10by10Geoid(double, double, float&) { return false; }
