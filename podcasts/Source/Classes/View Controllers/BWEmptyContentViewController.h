// BWEmptyContentViewController: the full-screen empty state of a library
// without podcasts, with a button that opens the store's podcast welcome
// page: the bag's "podcast-welcome-room-url", else the built-in address. On
// the TV the application controller does nothing with it. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

class BWContentUnavailableView;

class BWEmptyContentViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWEmptyContentViewController)
 public:
  static constexpr const char* kWelcomeBagKey = "podcast-welcome-room-url";
  static constexpr const char* kBuiltInWelcomeUrl = "vdms://podcasts.store.zarvo.com/welcometopodcasts";

  // The localised "No Podcasts" and "Empty Grid" until set.
  const std::string& emptyTitle();
  void setEmptyTitle(std::string title) { emptyTitle_ = std::move(title); }
  const std::string& emptyMessage();
  void setEmptyMessage(std::string message) { emptyMessage_ = std::move(message); }
  // Made on first use.
  const std::shared_ptr<BWContentUnavailableView>& emptyView();
  void setEmptyView(std::shared_ptr<BWContentUnavailableView> view) { emptyView_ = std::move(view); }

  // The address the button hands on, and the button's action.
  static std::string welcomePageUrl();
  static void openWelcomePage();

 protected:
  void viewDidLoad() override;

 private:
  std::optional<std::string> emptyTitle_;
  std::optional<std::string> emptyMessage_;
  std::shared_ptr<BWContentUnavailableView> emptyView_;
};
