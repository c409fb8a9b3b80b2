// RWKeyValueStoreAuthenticationController: checks that the store account a
// request would go out under is the one the user accepted for syncing (kept
// in the Ledgerly preferences), and holds the flag that makes the next
// requests authenticated. The account comes from the default store account.
#pragma once

#include <optional>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

class RWKeyValueStoreAuthenticationController {
 public:
  RWKeyValueStoreAuthenticationController();

  // The active account's identifier (decimal) and name; nullopt when signed out.
  std::optional<std::string> DSID() const;
  std::optional<std::string> DSIDText() const;
  std::optional<std::string> acceptedDSID() const;
  std::optional<std::string> acceptedDSIDText() const;

  // True when requests may go out; otherwise false with the error in *error.
  bool isAuthenticationValidForTransaction(const RWKeyValueStoreError::Transaction& transaction,
                                           RWKeyValueStoreError::Ref* error) const;
  RWKeyValueStoreError::Ref authenticationErrorsForTransaction(
      const RWKeyValueStoreError::Transaction& transaction) const;
  bool shouldForceAuthenticationForTransaction(const RWKeyValueStoreError::Transaction& transaction) const;
  // Makes the active account the accepted one.
  void resetAcceptedCredentials();

  bool shouldAuthenticate() const { return shouldAuthenticate_; }
  void setShouldAuthenticate(bool value) { shouldAuthenticate_ = value; }
  const std::string& acceptedDSIDUserDefaultsKey() const { return acceptedDSIDUserDefaultsKey_; }
  const std::string& acceptedDSIDTextUserDefaultsKey() const { return acceptedDSIDTextUserDefaultsKey_; }

 private:
  std::string acceptedDSIDUserDefaultsKey_ = "QZKeyValueStore.LastDsid";
  std::string acceptedDSIDTextUserDefaultsKey_ = "QZKeyValueStore.LastDsidText";
  bool shouldAuthenticate_ = false;
};
