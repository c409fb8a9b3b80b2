// MVError: the result code of the motion services' client operations.
#pragma once

#include <cstdint>

enum MVError : int32_t {
  kMVErrorSuccess = 100,
  kMVErrorMissingDictionary = 103,  // a request without its dictionary, a database without its identifier
  kMVErrorNotAuthorized = 105,
  kMVErrorInvalidParameter = 107,
  kMVErrorNotAllowed = 108,
  kMVErrorNotAvailable = 109,
  kMVErrorNotEntitled = 110,
};
