#include "geofixd/Daemon/Providers/Location/Network/GXRunningMaximum.h"

template class GXRunningMaximum<float>;
