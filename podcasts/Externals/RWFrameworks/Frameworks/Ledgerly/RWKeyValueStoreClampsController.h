// RWKeyValueStoreClampsController: admits or refuses key-value-store
// transactions: the networking block (unsupported client), the service's
// back-off, the growing back-off after a cancelled sign-in, an unresolved
// account check, one second between authentications and five seconds
// between transactions of one kind. Times are reference seconds
// (plat::Clock::referenceNow(), since 2001); 0 is "not set".
//
// The state is kept as a keyed archive in the Ledgerly preference
// "QZKeyValueStoreClamps"; writes coalesce: the latest archive is written two
// seconds after the first change (on the main run loop), so a kill within
// those two seconds loses it; a termination writes it at once
// (writePendingArchive). Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

class RWKeyValueStoreTransaction;

class RWKeyValueStoreClampsController {
 public:
  static constexpr const char* kPreferenceKey = "QZKeyValueStoreClamps";
  static constexpr const char* kClassName = "RWKeyValueStoreClampsController";
  static constexpr double kRepeatSeconds = 5;
  static constexpr double kNetworkingBlockSeconds = 31536000;
  static constexpr double kFirstSignInBackOff = 300;
  static constexpr double kLongestSignInBackOff = 18000;
  static constexpr double kSaveDelaySeconds = 2;

  // Read from the preference on first use; never destroyed.
  static RWKeyValueStoreClampsController& sharedClampsController();
  // The stored instance from its archive bytes; nullptr when they do not
  // decode to a clamps record.
  static std::unique_ptr<RWKeyValueStoreClampsController> fromArchive(const std::vector<uint8_t>& bytes);
  // A new instance from the preference, or a fresh one.
  static std::unique_ptr<RWKeyValueStoreClampsController> loadFromUserDefaults();

  RWKeyValueStoreClampsController() = default;
  RWKeyValueStoreClampsController(const RWKeyValueStoreClampsController&) = delete;
  RWKeyValueStoreClampsController& operator=(const RWKeyValueStoreClampsController&) = delete;

  bool canScheduleTransaction(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction,
                              RWKeyValueStoreError::Ref* error);
  bool hasAuthenticatedTooRecentlyForTransaction(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction,
                                                 RWKeyValueStoreError::Ref* error);
  // True only while the store account signed in is the one the user accepted
  // syncing with: a minute's acceptance is no leave to sync another account.
  bool hasUserRecentlyAcceptedSync();
  bool isNetworkingBlocked();

  void setTimestampForTransaction(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction);
  void clearTimestampForTransaction(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction);
  void setDSIDCheckTimestamp();
  void clearDSIDCheckTimestamp();
  void setAuthenticationRequest();
  void clearAuthenticationRequest();
  void setUserAcceptedSyncTimestamp();
  void clearUserAcceptedSyncTimestamp();
  void setUserCancelledSignIn();
  void clearUserCancelledSignIn();
  void backOffForTimeInterval(double seconds);
  void clearBackOff();
  void setNetworkingBlocked();
  // Does not save by itself.
  void clearNetworkingBlocked();
  void reset();

  void accessTransactionClampsWithBlock(const std::function<void(std::map<std::string, double>&)>& block);
  void saveToUserDefaults();
  // Writes a save still waiting for its delay now: at termination the main
  // loop stops before its timer would fire.
  void writePendingArchive();
  std::vector<uint8_t> archive() const;
  std::string description() const;
  // The refusals in force now, each with its end ("2027-12-27 14:00:00 +0000"):
  // "networkingBlockedUntil", "backOffUntil", "signInBackOffUntil"; and
  // "accountCheckPending" while a failed account check is unresolved.
  plat::ValueRef statusValue();

  static std::string keyForTransaction(const RWKeyValueStoreTransaction& transaction);

  // Atomic: one controller serves the library's and the playback
  // positions' stores, each from its own queue.
  std::atomic<double> dsidCheckTimestamp = 0;
  std::atomic<double> authenticationNeededTimestamp = 0;
  std::atomic<double> userAcceptedSyncTimestamp = 0;
  std::atomic<double> networkingBlockedUntil = 0;
  std::atomic<double> backOffUntil = 0;
  std::atomic<double> userCancelledSignInBackOffUntil = 0;
  std::atomic<double> nextUserCancelBackOffInterval = kFirstSignInBackOff;

 private:
  static uint64_t activeAccount();

  static double rightNow();
  // An end further off than its refusal ever lasts (the networking block, the sign-in back-off) was set before the
  // clock went back: it is brought within that length of now, or the refusal would last that much longer.
  void holdEndsWithinTheirLength(double now);

  mutable std::mutex mutex_;
  // Held from an archive to its hand-over, so an older archive never replaces a newer one.
  std::mutex saveMutex_;
  bool hasClamps_ = false;
  std::map<std::string, double> transactionClamps_;
  std::optional<std::vector<uint8_t>> pendingUserDefaultArchivedData_;
  // The account signed in when the user last accepted syncing (0: none). Not
  // archived: an acceptance read back from the archive counts for no
  // signed-in account.
  std::atomic<uint64_t> userAcceptedSyncAccount_ = 0;
};
