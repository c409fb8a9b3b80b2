/*
 * Maps an error's domain and code to the handle that resolves it. initWithGenericHandles() fills
 * the map with alert handles for four store account errors; handleError() looks up the handle,
 * gives it the completion and passes it the error and controller. Handles stay in the map and are
 * reused, so a later failure with the same key replaces the error, controller and completion held
 * by its handle.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreErrorHandler.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZAlertKeyValueStoreErrorHandle.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

using H = QZKeyValueStoreErrorHandle;

std::unique_ptr<QZKeyValueStoreErrorHandler> QZKeyValueStoreErrorHandler::initWithGenericHandles() {
  auto handler = std::make_unique<QZKeyValueStoreErrorHandler>();
  const std::string d = RWKeyValueStoreError::kDomain;
  handler->setHandle(noStoreAccountHandle(), d, RWKeyValueStoreError::kNoStoreAccount);
  // Logged out and session expired show the same texts but get separate handle objects, so a
  // failure of one does not overwrite the state of the other.
  handler->setHandle(storeAccountNeedSignInHandle(), d, RWKeyValueStoreError::kStoreAccountLoggedOut);
  handler->setHandle(storeAccountMismatchHandle(), d, RWKeyValueStoreError::kStoreAccountMismatch);
  handler->setHandle(storeAccountNeedSignInHandle(), d, RWKeyValueStoreError::kStoreAccountSessionExpired);
  return handler;
}

std::shared_ptr<H> QZKeyValueStoreErrorHandler::noStoreAccountHandle() {
  auto handle = std::make_shared<QZAlertKeyValueStoreErrorHandle>();
  // Title and button texts stay as the alert handle's constructor set them.
  handle->userInfo()[H::kMessageKey] = RWLocalization::string("Bookmark_Sync_First_Launch");
  return handle;
}

std::shared_ptr<H> QZKeyValueStoreErrorHandler::storeAccountNeedSignInHandle() {
  auto handle = std::make_shared<QZAlertKeyValueStoreErrorHandle>();
  // Replaces the constructor's title and accept text; the cancel text stays.
  handle->userInfo()[H::kTitleKey] = RWLocalization::string("Bookmark_Sync_Authorization_Title");
  handle->userInfo()[H::kMessageKey] = RWLocalization::string("Bookmark_Sync_Authorization_Message");
  handle->userInfo()[H::kAcceptKey] = RWLocalization::string("Bookmark_Sync_Authorization_Continue");
  return handle;
}

std::shared_ptr<H> QZKeyValueStoreErrorHandler::storeAccountMismatchHandle() {
  auto handle = std::make_shared<QZAlertKeyValueStoreErrorHandle>();
  // A format of the two account texts: a table entry with other places is not used.
  handle->userInfo()[H::kMessageKey] = RWLocalization::format("Bookmark_Sync_Dsid_Mismatch", "%@ / %@");
  // Shown when either account text is absent from the error, as the format needs both.
  handle->userInfo()[H::kAltMessageKey] = RWLocalization::string("Dsid_Bookmark_Sync_Message");
  return handle;
}

std::string QZKeyValueStoreErrorHandler::handleKeyForErrorDomain(const std::string& domain, int64_t code) {
  // Domain "D" with code 3 gives "D|3".
  return domain + "|" + std::to_string(code);
}

std::shared_ptr<H> QZKeyValueStoreErrorHandler::handleForErrorDomain(const std::string& domain, int64_t code) const {
  auto it = handles_.find(handleKeyForErrorDomain(domain, code));
  return it == handles_.end() ? nullptr : it->second;
}

void QZKeyValueStoreErrorHandler::setHandle(std::shared_ptr<H> handle, const std::string& domain, int64_t code) {
  // A second handle for the same domain and code replaces the first. Storing null has the same
  // effect on lookups as having no handle.
  handles_[handleKeyForErrorDomain(domain, code)] = std::move(handle);
}

std::vector<std::shared_ptr<H>> QZKeyValueStoreErrorHandler::allHandles() const {
  std::vector<std::shared_ptr<H>> out;
  // The order is that of the key texts, so within one domain code 10 comes before code 9. A handle
  // registered under two codes is listed twice.
  for (const auto& [key, handle] : handles_) out.push_back(handle);
  return out;
}

bool QZKeyValueStoreErrorHandler::canHandleError(const RWKeyValueStoreError& error) const {
  return handleForErrorDomain(error.domain, error.code) != nullptr;
}

void QZKeyValueStoreErrorHandler::handleError(const RWKeyValueStoreError::Ref& error,
                                              std::shared_ptr<RWKeyValueStoreController> controller,
                                              H::CompletionBlock completion) {
  // With no error or no matching handle, this returns without calling the completion; a caller
  // that waits for it can ask canHandleError() first.
  if (!error) return;
  auto handle = handleForErrorDomain(error->domain, error->code);
  if (!handle) return;
  // Set before handleError(), which resolves at once and may read or run the completion during the
  // call.
  handle->setCompletionBlock(std::move(completion));
  handle->handleError(error, std::move(controller));
}
