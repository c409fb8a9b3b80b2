// BWAppDelegate_Shared: what the application delegates of every device
// share: each lifecycle call is logged, so the log shows the launch; leaving
// the active state writes the subscription metadata; the termination saves
// the place the player heard and writes the user defaults that are not yet in
// their file.
#pragma once

#include "platform/app/ApplicationDelegate.h"

class BWAppDelegate_Shared : public plat::app::ApplicationDelegate {
 public:
  bool willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  bool didFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  void didBecomeActive(plat::app::Application& app) override;
  void willResignActive(plat::app::Application& app) override;
  void didEnterBackground(plat::app::Application& app) override;
  void willEnterForeground(plat::app::Application& app) override;
  void willTerminate(plat::app::Application& app) override;
  bool openURL(plat::app::Application& app, const std::string& url, const plat::ValueRef& options) override;
  // The manager whose class name is the identifier gets the handler.
  bool handleEventsForBackgroundURLSession(plat::app::Application& app, const std::string& identifier,
                                           std::function<void()> completionHandler) override;
  // Updates every podcast for the fetch (timed as "background_fetch"): new
  // data when a download started.
  void performFetch(plat::app::Application& app, std::function<void(plat::app::FetchResult)> completionHandler) override;
};
