// QZBlockKeyValueStoreErrorHandle: resolves a failure by running a block;
// the block applies the controller's resolution itself.
#pragma once

#include <functional>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreErrorHandle.h"

class QZBlockKeyValueStoreErrorHandle : public QZKeyValueStoreErrorHandle {
 public:
  void setErrorResolutionBlock(std::function<void()> block) { errorResolutionBlock_ = std::move(block); }
  void resolveError() override;

 private:
  std::function<void()> errorResolutionBlock_;
};
