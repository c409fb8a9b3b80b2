#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZAlertKeyValueStoreErrorHandle.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWAlertDialog.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

QZAlertKeyValueStoreErrorHandle::QZAlertKeyValueStoreErrorHandle() {
  userInfo()[kTitleKey] = RWLocalization::string("BOOKMARK_SYNC_ALERT_TITLE");
  userInfo()[kCancelKey] = RWLocalization::string("BOOKMARK_SYNC_ALERT_BUTTON_DONT_SYNC");
  userInfo()[kAcceptKey] = RWLocalization::string("BOOKMARK_SYNC_ALERT_BUTTON_DO_SYNC");
}

std::string QZAlertKeyValueStoreErrorHandle::message() const {
  const std::string text = userInfoText(kMessageKey);
  const auto& e = error();
  if (!e || e->code != RWKeyValueStoreError::kStoreAccountMismatch) return text;
  // The message of a mismatch handle is a checked format of two "%@" (the handler's).
  if (e->previousStoreAccount && e->currentStoreAccount)
    return plat::text::format(text, *e->previousStoreAccount, *e->currentStoreAccount);
  const std::string alt = userInfoText(kAltMessageKey);
  return alt.empty() ? text : alt;
}

void QZAlertKeyValueStoreErrorHandle::resolveError() {
  auto dialog = RWAlertDialog::create(title(), message(), cancelButtonTitle(), acceptButtonTitle());
  auto self = std::static_pointer_cast<QZAlertKeyValueStoreErrorHandle>(shared_from_this());
  // The answer is for the failure this alert shows: one handle serves every failure of its code, and another
  // (the other controller's) can arrive while the alert is up.
  alertId_ = dialog->showWithCompletionHandler(
      [self, controller = controller(), error = error(), block = completionBlock()](bool accepted) {
        if (controller && error)
          controller->resolveError(error, accepted ? RWKeyValueStoreController::kRetry
                                                   : RWKeyValueStoreController::kCancel);
        if (block) block(*self, accepted);
        if (self->error() == error) self->cleanup();
      });
}
