// RWAlertDialog: a two-button alert with a completion. show() presents it
// through the in-app alert model (plat::ui::AlertCenter: the cancel button
// first, then the accept button) and keeps the dialog alive until the
// person answers; the completion then runs once, on the main queue, with
// true when the accept button was chosen.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class RWAlertDialog : public std::enable_shared_from_this<RWAlertDialog> {
 public:
  using Completion = std::function<void(bool accepted)>;

  static std::shared_ptr<RWAlertDialog> create(std::string title, std::string message, std::string cancelButtonTitle,
                                               std::string acceptButtonTitle);

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const std::string& cancelButtonTitle() const { return cancelButtonTitle_; }
  const std::string& acceptButtonTitle() const { return acceptButtonTitle_; }

  // The alert's id in the alert model.
  uint64_t showWithCompletionHandler(Completion completion);
  // The stored one-shot completion: the first call runs it, later ones find none.
  void complete(bool accepted);

 private:
  RWAlertDialog(std::string title, std::string message, std::string cancelButtonTitle, std::string acceptButtonTitle);

  const std::string title_;
  const std::string message_;
  const std::string cancelButtonTitle_;
  const std::string acceptButtonTitle_;
  std::mutex mutex_;
  Completion completionHandler_;
  // Held until the completion has run.
  std::shared_ptr<RWAlertDialog> keepAlive_;
};
