/*
 * Runs the stored block, if set, then reports acceptance to the completion block.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZBlockKeyValueStoreErrorHandle.h"

void QZBlockKeyValueStoreErrorHandle::resolveError() {
  if (errorResolutionBlock_) errorResolutionBlock_();
  if (auto block = completionBlock()) block(*this, true);
}
