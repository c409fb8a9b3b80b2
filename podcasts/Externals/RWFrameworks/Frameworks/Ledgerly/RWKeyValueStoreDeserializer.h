// RWKeyValueStoreDeserializer: one key-value reply: its status, the request
// error the status stands for, and the merge of its values through the
// transaction's processor. Runs on the controller's queue.
//
// readResponse() is the bounded property-list reply reader: XML or binary,
// at most kMaxResponseBytes, nesting within the plist reader's bound; a
// reply that is not a dictionary reads as one without entries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

class RWKeyValueStoreTransaction;

class RWKeyValueStoreDeserializer : public std::enable_shared_from_this<RWKeyValueStoreDeserializer> {
 public:
  static constexpr const char* kRequestErrorDomain = "QZBookkeeperRequestErrorDomain";
  static constexpr size_t kMaxResponseBytes = size_t{8} << 20;

  // Called once the last merge has finished.
  using Delegate = std::function<void(RWKeyValueStoreDeserializer& deserializer, bool shouldReschedule)>;

  // The reply dictionary, or nullptr (with the reason in *error) for a body
  // that is too large or not a property list.
  static plat::ValueRef readResponse(const void* bytes, size_t length, std::string* error = nullptr);

  RWKeyValueStoreDeserializer(std::shared_ptr<RWKeyValueStoreTransaction> transaction, plat::ValueRef response);

  const std::shared_ptr<RWKeyValueStoreTransaction>& transaction() const { return transaction_; }
  const plat::ValueRef& serverResponse() const { return response_; }
  void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

  int64_t status() const { return status_; }
  uint64_t retrySeconds() const { return retrySeconds_; }
  bool success() const { return status_ == 0; }
  bool versionMismatch() const { return status_ == 1198; }
  bool unsupportedClient() const { return status_ == 1101; }
  bool authenticationError() const { return status_ == -4; }
  bool validationError() const { return status_ == -2; }
  bool genericError() const { return status_ == -3; }
  bool hasBackoff() const { return retrySeconds_ != 0; }
  bool isDirty() const { return isDirty_; }
  // The keys the request carried: after a SET mismatch those the reply does not answer are sent again.
  void setSentKeys(std::vector<std::string> keys) { sentKeys_ = std::move(keys); }

  // nullptr for success.
  RWKeyValueStoreError::Ref requestError() const;

  // The reply's "domain-version" as text (a number as its decimal string).
  std::optional<std::string> domainVersion() const;

  // Hands every value to the processor; the delegate is called when the last
  // merge has called its finished block.
  void deserialize();

 private:
  void finishedDeserializationForKey(size_t index);
  void delegateOperationDidFinish();

  std::shared_ptr<RWKeyValueStoreTransaction> transaction_;
  plat::ValueRef response_;
  Delegate delegate_;
  int64_t status_ = -1;
  uint64_t retrySeconds_ = 0;
  bool isDirty_ = false;
  std::vector<std::string> sentKeys_;
  std::mutex pendingMutex_;
  // One flag per value entry still being merged (a list, so a large reply
  // is not quadratic), and how many are set.
  std::vector<uint8_t> pendingDeserializations_;
  size_t pendingCount_ = 0;
};
