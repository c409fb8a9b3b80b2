#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

#include <cstdio>
#include <map>

namespace {

using Ref = RWKeyValueStoreError::Ref;
using Transaction = RWKeyValueStoreError::Transaction;

const std::map<int64_t, const char*>& names() {
  static const auto& table = *new std::map<int64_t, const char*>{
      {-1, "QZKeyValueStoreErrorUnknown"},
      {-1001, "QZKeyValueStoreErrorNoStoreAccount"},
      {-1002, "QZKeyValueStoreErrorStoreAccountLoggedOut"},
      {-1003, "QZKeyValueStoreErrorStoreAccountMismatch"},
      {-1004, "QZKeyValueStoreErrorStoreAccountSessionExpired"},
      {-1005, "QZKeyValueStoreErrorStoreAccountUserCancelledSignedIn"},
      {-1006, "QZKeyValueStoreErrorStoreAccountUserEnteredWrongCredentials"},
      {-1007, "QZKeyValueStoreErrorGeneric"},
      {-1008, "QZKeyValueStoreErrorValidation"},
      {-2001, "QZKeyValueStoreErrorAuthenticationClamp"},
      {-2002, "QZKeyValueStoreErrorServerClamp"},
      {-2003, "QZKeyValueStoreErrorUserClamp"},
      {-2004, "QZKeyValueStoreErrorNetworkingBlocked"},
      {-2005, "QZKeyValueStoreErrorKillSwitch"},
      {-2006, "QZKeyValueStoreErrorDisabled"},
      {-2007, "QZKeyValueStoreErrorKeyBagKillSwitch"},
      {-2008, "QZKeyValueStoreErrorKeyBagLoadFailure"},
      {-3001, "QZKeyValueStoreErrorMissingURL"},
      {-3002, "QZKeyValueStoreErrorMissingDomain"},
      {-4001, "QZKeyValueStoreErrorCancelled"},
      {-4002, "QZKeyValueStoreErrorDelegateCancelled"},
      {-4003, "QZKeyValueStoreErrorTimeout"},
  };
  return table;
}

// "Error Code = %@ (%d)", or "Error Code = %ld" for a code without a name.
std::string codeText(int64_t code) {
  auto name = RWKeyValueStoreError::nameForCode(code);
  if (!name) return "Error Code = " + std::to_string(code);
  return "Error Code = " + *name + " (" + std::to_string(static_cast<int32_t>(code)) + ")";
}

Ref coded(int64_t code, Transaction t, Ref u) { return RWKeyValueStoreError::keyValueStoreError(code, codeText(code), t, u); }

Ref clamp(int64_t code, const char* text, Transaction t, uint64_t retry, Ref u) {
  auto e = std::make_shared<RWKeyValueStoreError>(*RWKeyValueStoreError::keyValueStoreError(code, text, t, u));
  e->retrySeconds = retry;
  return e;
}

}  // namespace

std::optional<std::string> RWKeyValueStoreError::nameForCode(int64_t code) {
  auto it = names().find(code);
  if (it == names().end()) return std::nullopt;
  return std::string(it->second);
}

Ref RWKeyValueStoreError::keyValueStoreError(int64_t code, std::string description, Transaction transaction,
                                             Ref underlying, std::string domain) {
  auto e = std::make_shared<RWKeyValueStoreError>();
  e->domain = std::move(domain);
  e->code = code;
  e->localizedDescription = std::move(description);
  e->underlyingError = std::move(underlying);
  e->transaction = std::move(transaction);
  return e;
}

Ref RWKeyValueStoreError::unknownError(Transaction t, Ref u) {
  return keyValueStoreError(
      kUnknown,
      "QZKeyValueStoreErrorGeneric: An unknown server error occurred.  Please submit a bug to Tesslar Ledgerlyx / 1.0 "
      "with console logs attached",
      t, u);
}
Ref RWKeyValueStoreError::keyValueStoreDisabledError(Transaction t, Ref u) { return coded(kDisabled, t, u); }
Ref RWKeyValueStoreError::networkingBlockedError(Transaction t, Ref u) { return coded(kNetworkingBlocked, t, u); }
Ref RWKeyValueStoreError::killSwitchError(Transaction t, Ref u) { return coded(kKillSwitch, t, u); }

Ref RWKeyValueStoreError::storeLoggedOutError(std::optional<std::string> previous, Transaction t, Ref u) {
  auto e = std::make_shared<RWKeyValueStoreError>(
      *keyValueStoreError(kStoreAccountLoggedOut, "QZKeyValueStoreErrorStoreAccountLoggedOut", t, u));
  e->previousStoreAccount = std::move(previous);
  return e;
}

Ref RWKeyValueStoreError::storeAccountMismatchError(std::optional<std::string> previous,
                                                    std::optional<std::string> current, Transaction t, Ref u) {
  auto e = std::make_shared<RWKeyValueStoreError>(
      *keyValueStoreError(kStoreAccountMismatch, "QZKeyValueStoreErrorStoreAccountMismatch", t, u));
  e->previousStoreAccount = std::move(previous);
  e->currentStoreAccount = std::move(current);
  return e;
}

Ref RWKeyValueStoreError::storeGenericError(Transaction t, Ref u) {
  return keyValueStoreError(kGeneric,
                            "QZKeyValueStoreErrorGeneric: This usually means your format is wrong. Turn on "
                            "QZ_KVSTORE_SERIALIZER_LOG and QZ_KVSTORE_LOG for debugging.",
                            t, u);
}

Ref RWKeyValueStoreError::storeValidationError(Transaction t, Ref u) {
  // Made with the generic error's code, as the store's clients expect.
  return keyValueStoreError(kGeneric,
                            "QZKeyValueStoreErrorValidation: Your request is invalid, maybe referenced a non-existent "
                            "Domain. Turn on QZ_KVSTORE_SERIALIZER_LOG and QZ_KVSTORE_LOG for debugging",
                            t, u);
}

Ref RWKeyValueStoreError::userCancelledSignInError(Transaction t, Ref u) { return coded(kUserCancelledSignIn, t, u); }
Ref RWKeyValueStoreError::userEnteredWrongCredentialsError(Transaction t, Ref u) {
  return coded(kUserEnteredWrongCredentials, t, u);
}
Ref RWKeyValueStoreError::noStoreAccountError(Transaction t, Ref u) { return coded(kNoStoreAccount, t, u); }
Ref RWKeyValueStoreError::storeAccountSessionExpiredError(Transaction t, Ref u) {
  return coded(kStoreAccountSessionExpired, t, u);
}
Ref RWKeyValueStoreError::transactionMissingDomainError(Transaction t, Ref u) { return coded(kMissingDomain, t, u); }
Ref RWKeyValueStoreError::transactionMissingURLError(Transaction t, Ref u) { return coded(kMissingURL, t, u); }
Ref RWKeyValueStoreError::transactionCancelledError(Transaction t, int64_t code, Ref u) { return coded(code, t, u); }
Ref RWKeyValueStoreError::transactionTimeoutError(Transaction t, Ref u) { return coded(kTimeout, t, u); }
Ref RWKeyValueStoreError::transactionCancelledError(Transaction t, Ref u) { return coded(kCancelled, t, u); }
Ref RWKeyValueStoreError::delegateCancelledError(Transaction t, Ref u) { return coded(kDelegateCancelled, t, u); }

Ref RWKeyValueStoreError::userClampError(Transaction t, uint64_t retrySeconds, Ref u) {
  return clamp(kUserClamp, "QZKeyValueStoreErrorUserClamp", t, retrySeconds, u);
}
Ref RWKeyValueStoreError::serverClampError(Transaction t, uint64_t retrySeconds, Ref u) {
  return clamp(kServerClamp, "QZKeyValueStoreErrorServerClamp", t, retrySeconds, u);
}

bool RWKeyValueStoreError::isRecoverableError() const {
  switch (code) {
    case -1:
    case -1005:
    case -1006:
    case -1007:
    case -1008:
    case -2005:
    case -2006:
    case -3001:
    case -3002:
    case -4001:
    case -4002:
    case -4003:
      return false;
    default:
      return true;
  }
}

std::string RWKeyValueStoreError::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<RWKeyValueStoreError:" + std::string(address) + "> \"" + localizedDescription + "\"";
}
