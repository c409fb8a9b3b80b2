// GXNetByteBank: the process's byte-budget accounts for network transfers.
//
// An account is a name with an optional remote address, a byte allowance and
// a refill interval; allowance 0 with interval 0 is an unlimited account.
// defineAccount replaces an account of the same name. Transfer tracking is
// counted: nested starts need as many stops, and only the last stop ends it.
// All operations are thread-safe.
//
//   GXNetByteBank::defineAccount("com.zarvo.geofixd.budget.~default", nullptr, 0, 0);
//   GXNetByteBank::startTrackingTransfers();
//   ...
//   GXNetByteBank::stopTrackingTransfers();
#pragma once

#include <cstdint>

class GXNetByteBank {
 public:
  GXNetByteBank() = delete;

  // `remoteAddress` may be null (any remote).
  static void defineAccount(const char* name, const char* remoteAddress, uint64_t allowance, double refillInterval);
  static bool hasAccount(const char* name);
  // True for an account of allowance 0 and interval 0.
  static bool isUnlimited(const char* name);

  static void startTrackingTransfers();
  static void stopTrackingTransfers();
  static bool isTrackingTransfers();
};
