/*
 * Provides the explicit instantiations that match the header's extern template declarations.
 */
#include "geofixd/Shared/GXRunningBufferStats.h"

template class GXRunningBufferStats<int>;
template class GXRunningBufferStats<float>;
template class GXRunningBufferStats<double>;
