// QZKeyValueStoreErrorHandler: finds the handle for an error's domain and
// code ("%@|%ld") and lets it resolve the failure. The generic handles ask
// the person about the account errors: no account accepted yet (-1001),
// signed out or session expired (-1002, -1004: sign in) and another account
// (-1003). An error without a handle is left alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreErrorHandle.h"

class QZKeyValueStoreErrorHandler {
 public:
  QZKeyValueStoreErrorHandler() = default;
  static std::unique_ptr<QZKeyValueStoreErrorHandler> initWithGenericHandles();

  static std::shared_ptr<QZKeyValueStoreErrorHandle> noStoreAccountHandle();
  static std::shared_ptr<QZKeyValueStoreErrorHandle> storeAccountNeedSignInHandle();
  static std::shared_ptr<QZKeyValueStoreErrorHandle> storeAccountMismatchHandle();

  static std::string handleKeyForErrorDomain(const std::string& domain, int64_t code);
  std::shared_ptr<QZKeyValueStoreErrorHandle> handleForErrorDomain(const std::string& domain, int64_t code) const;
  void setHandle(std::shared_ptr<QZKeyValueStoreErrorHandle> handle, const std::string& domain, int64_t code);
  std::vector<std::shared_ptr<QZKeyValueStoreErrorHandle>> allHandles() const;
  bool canHandleError(const RWKeyValueStoreError& error) const;
  void handleError(const RWKeyValueStoreError::Ref& error, std::shared_ptr<RWKeyValueStoreController> controller,
                   QZKeyValueStoreErrorHandle::CompletionBlock completion);

 private:
  std::map<std::string, std::shared_ptr<QZKeyValueStoreErrorHandle>> handles_;
};
