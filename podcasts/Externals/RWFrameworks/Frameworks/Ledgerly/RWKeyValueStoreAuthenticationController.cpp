/*
 * Decides whether a transaction may go ahead by comparing the active store account's id with the
 * one accepted earlier and kept in the preferences. When they do not match, it picks the error
 * that tells why, and resetAcceptedCredentials() makes the active account the accepted one.
 * Accounts and preferences are read afresh on each call, so a change shows at the next check.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"

#include "platform/store/StoreAccount.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"

namespace {

std::optional<std::string> stringPreference(const std::string& key) {
  auto value = RWPreferences::ledgerlyPreferences().objectForKey(key);
  // A stored value of another kind counts as none, so it leads to the error for no accepted
  // account.
  if (!value || !value->is(plat::Kind::String)) return std::nullopt;
  return value->str();
}

}  // namespace

RWKeyValueStoreAuthenticationController::RWKeyValueStoreAuthenticationController() = default;

std::optional<std::string> RWKeyValueStoreAuthenticationController::DSID() const {
  auto account = plat::StoreAccountStore::defaultStore().activeAccount();
  if (!account) return std::nullopt;
  return account->dsidString();
}

std::optional<std::string> RWKeyValueStoreAuthenticationController::DSIDText() const {
  auto account = plat::StoreAccountStore::defaultStore().activeAccount();
  if (!account) return std::nullopt;
  return account->accountName;
}

std::optional<std::string> RWKeyValueStoreAuthenticationController::acceptedDSID() const {
  return stringPreference(acceptedDSIDUserDefaultsKey_);
}

std::optional<std::string> RWKeyValueStoreAuthenticationController::acceptedDSIDText() const {
  return stringPreference(acceptedDSIDTextUserDefaultsKey_);
}

bool RWKeyValueStoreAuthenticationController::isAuthenticationValidForTransaction(
    const RWKeyValueStoreError::Transaction& transaction, RWKeyValueStoreError::Ref* error) const {
  // With this flag set the accounts are not compared at all, and the error is left untouched.
  if (shouldAuthenticate_) return true;
  auto current = DSID();
  auto accepted = acceptedDSID();
  // Both ids must exist: two missing ones are not a match.
  if (current && accepted && *current == *accepted) return true;
  if (shouldForceAuthenticationForTransaction(transaction)) return true;
  if (error) *error = authenticationErrorsForTransaction(transaction);
  return false;
}

// The order of the checks matters: without an accepted id the answer is "no store account", even
// if someone is signed in. With "1" accepted, no active account gives "logged out" and an active
// "2" gives "mismatch". Equal ids are not looked for, so the caller must have ruled them out.
RWKeyValueStoreError::Ref RWKeyValueStoreAuthenticationController::authenticationErrorsForTransaction(
    const RWKeyValueStoreError::Transaction& transaction) const {
  auto accepted = acceptedDSID();
  if (!accepted) return RWKeyValueStoreError::noStoreAccountError(transaction, nullptr);
  if (!DSID()) return RWKeyValueStoreError::storeLoggedOutError(accepted, transaction, nullptr);
  return RWKeyValueStoreError::storeAccountMismatchError(acceptedDSIDText(), DSIDText(), transaction, nullptr);
}

bool RWKeyValueStoreAuthenticationController::shouldForceAuthenticationForTransaction(
    const RWKeyValueStoreError::Transaction& transaction) const {
  if (!shouldAuthenticate_) return false;
  auto code = authenticationErrorsForTransaction(transaction)->code;
  return code == RWKeyValueStoreError::kStoreAccountLoggedOut || code == RWKeyValueStoreError::kStoreAccountSessionExpired;
}

// With nobody signed in, null is set for both keys, so the previous account's id and name are not
// kept as accepted.
void RWKeyValueStoreAuthenticationController::resetAcceptedCredentials() {
  auto& prefs = RWPreferences::ledgerlyPreferences();
  auto id = DSID();
  auto text = DSIDText();
  prefs.setObject(id ? plat::Value::string(*id) : nullptr, acceptedDSIDUserDefaultsKey_);
  prefs.setObject(text ? plat::Value::string(*text) : nullptr, acceptedDSIDTextUserDefaultsKey_);
}
