// QZKeyValueStoreErrorHandle: resolves one failure of a key-value-store
// controller. handleError() keeps the controller and the error and calls
// resolveError(), which subclasses fill in (an alert, a block); the base does
// nothing. The completion hears the handle and whether the person accepted.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

class RWKeyValueStoreController;

class QZKeyValueStoreErrorHandle : public std::enable_shared_from_this<QZKeyValueStoreErrorHandle> {
 public:
  static constexpr const char* kTitleKey = "kQZKeyValueStoreErrorHandleUserInfoKey_Title";
  static constexpr const char* kMessageKey = "kQZKeyValueStoreErrorHandleUserInfoKey_Message";
  static constexpr const char* kAltMessageKey = "kQZKeyValueStoreErrorHandlerUserInfoKey_AltMessage";
  static constexpr const char* kCancelKey = "kQZKeyValueStoreErrorHandleUserInfoKey_Cancel";
  static constexpr const char* kAcceptKey = "kQZKeyValueStoreErrorHandleUserInfoKey_Accept";

  using CompletionBlock = std::function<void(QZKeyValueStoreErrorHandle& handle, bool accepted)>;

  virtual ~QZKeyValueStoreErrorHandle() = default;

  std::map<std::string, std::string>& userInfo() { return userInfo_; }
  const std::shared_ptr<RWKeyValueStoreController>& controller() const { return controller_; }
  const RWKeyValueStoreError::Ref& error() const { return error_; }
  void setCompletionBlock(CompletionBlock block) { completionBlock_ = std::move(block); }
  const CompletionBlock& completionBlock() const { return completionBlock_; }

  void handleError(const RWKeyValueStoreError::Ref& error, std::shared_ptr<RWKeyValueStoreController> controller);
  virtual void resolveError() {}
  void cleanup();

 protected:
  std::string userInfoText(const char* key) const;

 private:
  std::map<std::string, std::string> userInfo_;
  std::shared_ptr<RWKeyValueStoreController> controller_;
  RWKeyValueStoreError::Ref error_;
  CompletionBlock completionBlock_;
};
