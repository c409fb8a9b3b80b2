/*
 * Pairs a raw payload pointer with the callback that frees it, run from the destructor.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"

std::shared_ptr<GXNotifierData> GXNotifierData::create(void* data, Destructor destructor) {
  return std::make_shared<GXNotifierData>(data, std::move(destructor));
}

GXNotifierData::GXNotifierData(void* data, Destructor destructor)
    : data_(data), destructor_(std::move(destructor)) {}

GXNotifierData::~GXNotifierData() {
  // Calling an empty std::function would throw, hence the test.
  if (destructor_) destructor_();
}
