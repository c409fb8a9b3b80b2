/*
 * Holds the instantiations that the header's extern template declarations refer to.
 */
#include "geofixd/Shared/GXMedianFilter.h"

template class GXMedianFilter<float>;
template class GXMedianFilter<double>;
