// QZAlertKeyValueStoreErrorHandle: resolves a failure by asking the person
// (RWAlertDialog): accepting retries the failed transaction, declining
// cancels it (resolutions 1 and 2 of the controller).
#pragma once

#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreErrorHandle.h"

class QZAlertKeyValueStoreErrorHandle : public QZKeyValueStoreErrorHandle {
 public:
  // Title, cancel and accept texts from the string table.
  QZAlertKeyValueStoreErrorHandle();

  void resolveError() override;

  std::string title() const { return userInfoText(kTitleKey); }
  std::string cancelButtonTitle() const { return userInfoText(kCancelKey); }
  std::string acceptButtonTitle() const { return userInfoText(kAcceptKey); }
  // The message; for an account mismatch filled with the previous and the
  // current account texts, or the alternative message without them.
  std::string message() const;
  // The id of the alert shown last (0 before).
  uint64_t alertId() const { return alertId_; }

 private:
  uint64_t alertId_ = 0;
};
