/*
 * Provides the float and double instantiations that the header declares extern.
 */
#include "geofixd/Shared/GXRunningVector3d.h"

template class GXRunningVector3d<float>;
template class GXRunningVector3d<double>;
