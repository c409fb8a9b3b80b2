// MVError: the result code of the motion services' client operations.
#pragma once

#include <cstdint>

enum MVError : int32_t {
  kMVErrorSuccess = 100,
  kMVErrorMissingDictionary = 103,  // a request without its dictionary, a database without its identifier
  kMVErrorServiceUnavailable = 104,  // the device or the service lacks it
  kMVErrorNotAuthorized = 105,
  kMVErrorActivityNotEntitled = 106,
  kMVErrorInvalidParameter = 107,
  kMVErrorNotAllowed = 108,
  kMVErrorNotAvailable = 109,  // not available or failed
  kMVErrorNotEntitled = 110,
};
