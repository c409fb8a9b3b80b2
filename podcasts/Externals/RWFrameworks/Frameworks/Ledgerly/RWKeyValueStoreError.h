// RWKeyValueStoreError: a coded failure of the key-value-store client, in
// "QZKeyValueStoreErrorDomain" (or, for a reply's own status,
// "QZBookkeeperRequestErrorDomain"), with the transaction it concerns.
// Error texts never hold account tokens or request headers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class RWKeyValueStoreTransaction;

class RWKeyValueStoreError {
 public:
  static constexpr const char* kDomain = "QZKeyValueStoreErrorDomain";

  enum Code : int64_t {
    kUnknown = -1,
    kNoStoreAccount = -1001,
    kStoreAccountLoggedOut = -1002,
    kStoreAccountMismatch = -1003,
    kStoreAccountSessionExpired = -1004,
    kUserCancelledSignIn = -1005,
    kUserEnteredWrongCredentials = -1006,
    kGeneric = -1007,
    kValidation = -1008,
    kAuthenticationClamp = -2001,
    kServerClamp = -2002,
    kUserClamp = -2003,
    kNetworkingBlocked = -2004,
    kKillSwitch = -2005,
    kDisabled = -2006,
    kKeyBagKillSwitch = -2007,
    kKeyBagLoadFailure = -2008,
    kMissingURL = -3001,
    kMissingDomain = -3002,
    kCancelled = -4001,
    kDelegateCancelled = -4002,
    kTimeout = -4003,
  };

  using Ref = std::shared_ptr<const RWKeyValueStoreError>;
  using Transaction = std::shared_ptr<RWKeyValueStoreTransaction>;

  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
  Ref underlyingError;
  std::optional<std::string> previousStoreAccount;
  std::optional<std::string> currentStoreAccount;
  // 0: none.
  uint64_t retrySeconds = 0;
  Transaction transaction;

  // The code's name ("QZKeyValueStoreErrorTimeout"), nullopt for a code the
  // table does not list.
  static std::optional<std::string> nameForCode(int64_t code);

  static Ref keyValueStoreError(int64_t code, std::string description, Transaction transaction, Ref underlying,
                                std::string domain = kDomain);
  static Ref unknownError(Transaction transaction, Ref underlying);
  static Ref keyValueStoreDisabledError(Transaction transaction, Ref underlying);
  static Ref networkingBlockedError(Transaction transaction, Ref underlying);
  static Ref killSwitchError(Transaction transaction, Ref underlying);
  static Ref storeLoggedOutError(std::optional<std::string> previous, Transaction transaction, Ref underlying);
  static Ref storeAccountMismatchError(std::optional<std::string> previous, std::optional<std::string> current,
                                       Transaction transaction, Ref underlying);
  static Ref storeGenericError(Transaction transaction, Ref underlying);
  static Ref storeValidationError(Transaction transaction, Ref underlying);
  static Ref userCancelledSignInError(Transaction transaction, Ref underlying);
  static Ref userEnteredWrongCredentialsError(Transaction transaction, Ref underlying);
  static Ref noStoreAccountError(Transaction transaction, Ref underlying);
  static Ref storeAccountSessionExpiredError(Transaction transaction, Ref underlying);
  static Ref transactionMissingDomainError(Transaction transaction, Ref underlying);
  static Ref transactionMissingURLError(Transaction transaction, Ref underlying);
  static Ref transactionCancelledError(Transaction transaction, int64_t code, Ref underlying);
  static Ref transactionTimeoutError(Transaction transaction, Ref underlying);
  static Ref transactionCancelledError(Transaction transaction, Ref underlying);
  static Ref delegateCancelledError(Transaction transaction, Ref underlying);
  static Ref userClampError(Transaction transaction, uint64_t retrySeconds, Ref underlying);
  static Ref serverClampError(Transaction transaction, uint64_t retrySeconds, Ref underlying);

  bool isAuthenticationError() const { return code >= -1004 && code <= -1001; }
  bool isAccountsChangedError() const { return code == -1001 || code == -1003; }
  bool isClampError() const { return code >= -2004 && code <= -2001; }
  bool isTransactionCancelledError() const { return code == -4002 || code == -4001; }
  bool isTransactionMissingInformationError() const { return code == -3002 || code == -3001; }
  bool isRecoverableError() const;

  std::string description() const;
};
