/*
 * Presents a two-button alert and passes the person's answer to a completion at most once. Showing
 * it stores the completion and a reference to the dialog itself; the alert's callback holds only a
 * weak reference and ends in complete(), which takes both out again under the mutex.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWAlertDialog.h"

#include <vector>

#include "platform/ui/AlertCenter.h"

std::shared_ptr<RWAlertDialog> RWAlertDialog::create(std::string title, std::string message,
                                                     std::string cancelButtonTitle, std::string acceptButtonTitle) {
  return std::shared_ptr<RWAlertDialog>(new RWAlertDialog(std::move(title), std::move(message),
                                                          std::move(cancelButtonTitle), std::move(acceptButtonTitle)));
}

RWAlertDialog::RWAlertDialog(std::string title, std::string message, std::string cancelButtonTitle,
                             std::string acceptButtonTitle)
    : title_(std::move(title)),
      message_(std::move(message)),
      cancelButtonTitle_(std::move(cancelButtonTitle)),
      acceptButtonTitle_(std::move(acceptButtonTitle)) {}

uint64_t RWAlertDialog::showWithCompletionHandler(Completion completion) {
  {
    std::lock_guard lock(mutex_);
    completionHandler_ = std::move(completion);
    keepAlive_ = shared_from_this();
  }
  plat::ui::Alert alert;
  alert.title = title_;
  alert.message = message_;
  alert.actions = {{cancelButtonTitle_, plat::ui::AlertAction::Style::kCancel},
                   {acceptButtonTitle_, plat::ui::AlertAction::Style::kDefault}};
  std::weak_ptr<RWAlertDialog> weak = weak_from_this();
  return plat::ui::AlertCenter::shared().present(std::move(alert), [weak](size_t action, const std::vector<std::string>&) {
    // Actions are numbered in the order listed above: 0 is cancel and 1 is accept, so swapping the
    // buttons would invert the answer.
    if (auto self = weak.lock()) self->complete(action == 1);
  });
}

void RWAlertDialog::complete(bool accepted) {
  Completion handler;
  // Declared outside the locked block: dropping the last reference inside it would destroy the
  // mutex while it is still locked.
  std::shared_ptr<RWAlertDialog> keep;
  {
    std::lock_guard lock(mutex_);
    handler = std::move(completionHandler_);
    completionHandler_ = nullptr;
    keep = std::move(keepAlive_);
  }
  // Runs without the lock, so the handler may show this dialog again.
  if (handler) handler(accepted);
}
