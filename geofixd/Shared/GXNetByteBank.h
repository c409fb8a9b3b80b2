// GXNetByteBank: the daemon's per-account budgets of network bytes.
//
// An account has a name (beginning with kAccountPrefix), a byte allowance
// granted again at each refill, a refill interval and optionally a remote
// address; the default account kDefaultAccount pays for every address no
// other account claims. The bank bills the daemon's own TCP connections,
// each to the first account (in name order) whose address matches the peer,
// and explicit transfers; it never stops a transfer: clients ask for their
// remaining budget and decide. Balances persist in the cache store "network"
// (one decimal string per account). Balances and billing saturate: an
// unlimited account (largest signed 64-bit balance) or a huge bill never wraps.
//
// Every operation may be called from any silo except the bank's own; the
// queries wait for the bank's silo "GXNetByteBank", the rest are posted.
//
//   auto& bank = GXNetByteBank::instance();
//   bank.defineAccount("com.zarvo.geofixd.budget.traffic", nullptr, 1 << 20, 86400);
//   if (bank.getRemainingBudgetForAccount("com.zarvo.geofixd.budget.traffic", true) > 0) send();
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class GXDispatchSilo;
class GXTimer;
class GXPersistentStore;
namespace plat {
class NetStatsManager;
}

class GXNetByteBank {
 public:
  static constexpr const char* kAccountPrefix = "com.zarvo.geofixd.budget";
  static constexpr const char* kDefaultAccount = "com.zarvo.geofixd.budget.~default";
  static constexpr const char* kAllowedCharacters = "abcdefghijklmnopqrstuvwxyz0123456789.";
  static constexpr double kUnlimitedRefillInterval = 2678400.0;
  static constexpr double kTrackingInterval = 60.0;

  struct ComparableSockaddr {
    bool matchAny = false;
    bool hasPort = false;
    sockaddr_storage storage{};
    ComparableSockaddr() = default;
    explicit ComparableSockaddr(const sockaddr* address);
    bool matches(const sockaddr_storage& other) const;
    std::string getStringRep() const;
  };

  struct AccountInfo {
    std::string name;
    int64_t balance = 0;
    int64_t allowance = 0;
    ComparableSockaddr address;
    double refillInterval = 1.0;
    double nextRefillTime = 1.7976931348623157e308;
    void configure(const ComparableSockaddr& address, int64_t allowance, double interval, double now);
  };

  enum class TransferState { Pending = 0, AwaitingDescription = 1, Billing = 2, Unbilled = 3 };
  struct TrackedTransfer {
    TransferState state = TransferState::Pending;
    std::string accountName;
    int64_t billedBytes = 0;
  };

  static GXNetByteBank& instance();

  void defineAccount(const std::string& name, const sockaddr* address, int64_t allowance, double refillInterval);
  void removeAccount(const std::string& name);
  int64_t getRemainingBudgetForAccount(const std::string& name, bool intentToTransfer);
  void registerTransferToAccount(const std::string& name, int64_t bytes);
  void getMetricsForAccount(const std::string& name, int64_t& remainingBytes, double& secondsToRefill);
  std::optional<sockaddr_storage> getAddressForAccount(const std::string& name);
  void startTrackingTransfers();
  // The stop that matches the first start polls once more and writes the
  // balances before it returns; not to be called from the bank's own silo.
  void stopTrackingTransfers();
  void setPromiscuous(bool promiscuous);
  // Stops the store's timer and writes the balances once; the store opens
  // again on the next use.
  void disconnectFromPersistentStore();

  // Waits for what was posted before; answers whether tracking is on.
  bool isTrackingTransfers();
  // One statistics poll now, as the tracking timer makes every minute.
  void pollTransfersNow();

  static int64_t saturatingSubtract(int64_t a, int64_t b);

 private:
  GXNetByteBank();
  void define(const std::string& name, const ComparableSockaddr& address, int64_t allowance, double interval,
              bool unlimited);
  int64_t queryAdjustAccountBalance(AccountInfo& account, int64_t deduction);
  bool presentTime(double& now);
  void connectToPersistentStore();
  void persistWriteBalance(const std::string& name, int64_t balance);
  void persistTryReadBalance(const std::string& name, int64_t& balance);
  void onSourceAdded(uint64_t source);
  void onSourceDescribed(uint64_t source);
  void onSourceCounts(uint64_t source, int64_t tx, int64_t rx, bool final);
  void sourceTryDeduceAccount(uint64_t source, TrackedTransfer& transfer);
  void pollNow();

  bool fPromiscuous = false;
  int fPid;
  int fTrackingCount = 0;
  std::shared_ptr<GXDispatchSilo> fSilo;
  std::shared_ptr<GXTimer> fTrackingTimer;
  std::unique_ptr<plat::NetStatsManager> fStatsManager;
  std::map<uint64_t, std::shared_ptr<TrackedTransfer>> fTransfers;
  std::map<std::string, std::shared_ptr<AccountInfo>> fAccounts;
  std::map<int, std::string> fInterfaceNames;
  std::shared_ptr<GXPersistentStore> fPersistentStore;
};
