/*
 * Keeps the failure being resolved and the objects needed to answer it, until cleanup() lets them
 * go.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreErrorHandle.h"

void QZKeyValueStoreErrorHandle::handleError(const RWKeyValueStoreError::Ref& error,
                                             std::shared_ptr<RWKeyValueStoreController> controller) {
  // Both fields are set before resolveError(), because overrides read them through controller()
  // and error().
  controller_ = std::move(controller);
  error_ = error;
  resolveError();
}

// userInfo_ stays, so the handle keeps its texts for a later failure.
void QZKeyValueStoreErrorHandle::cleanup() {
  controller_.reset();
  error_.reset();
  completionBlock_ = nullptr;
}

std::string QZKeyValueStoreErrorHandle::userInfoText(const char* key) const {
  auto it = userInfo_.find(key);
  return it == userInfo_.end() ? std::string() : it->second;
}
