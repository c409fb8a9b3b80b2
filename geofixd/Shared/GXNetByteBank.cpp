#include "geofixd/Shared/GXNetByteBank.h"

#include <map>
#include <mutex>
#include <string>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

struct Account {
  std::string remoteAddress;
  uint64_t allowance = 0;
  double refillInterval = 0;
};

struct Bank {
  std::mutex mutex;
  std::map<std::string, Account> accounts;
  int trackingCount = 0;
};

Bank& bank() {
  static Bank* b = new Bank;  // lives for the process; used from exit paths too
  return *b;
}

}  // namespace

void GXNetByteBank::defineAccount(const char* name, const char* remoteAddress, uint64_t allowance,
                                  double refillInterval) {
  if (!name) return;
  {
    std::lock_guard<std::mutex> lock(bank().mutex);
    bank().accounts[name] = Account{remoteAddress ? remoteAddress : "", allowance, refillInterval};
  }
  GXLOG("Generic", kGXLogStatus, "byte budget account %s: allowance %llu, refill interval %.1f\n", name,
        static_cast<unsigned long long>(allowance), refillInterval);
}

bool GXNetByteBank::hasAccount(const char* name) {
  std::lock_guard<std::mutex> lock(bank().mutex);
  return name && bank().accounts.count(name) != 0;
}

bool GXNetByteBank::isUnlimited(const char* name) {
  std::lock_guard<std::mutex> lock(bank().mutex);
  if (!name) return false;
  auto it = bank().accounts.find(name);
  return it != bank().accounts.end() && it->second.allowance == 0 && it->second.refillInterval == 0;
}

void GXNetByteBank::startTrackingTransfers() {
  std::lock_guard<std::mutex> lock(bank().mutex);
  ++bank().trackingCount;
}

void GXNetByteBank::stopTrackingTransfers() {
  std::lock_guard<std::mutex> lock(bank().mutex);
  if (bank().trackingCount > 0) --bank().trackingCount;
}

bool GXNetByteBank::isTrackingTransfers() {
  std::lock_guard<std::mutex> lock(bank().mutex);
  return bank().trackingCount > 0;
}
