/*
 * Takes over the encoded message with its time and marks the container filled.
 */
#include "platform/metrics/MetricContainer.h"

#include <utility>

namespace plat {

Status MetricContainer::store(std::string messageBytes, uint64_t milliseconds) {
  message_ = std::move(messageBytes);
  milliseconds_ = milliseconds;
  stored_ = true;
  return Status();
}

}  // namespace plat
