// BWAppDelegate_QTV: the TV application's normal delegate.
//
// Start-up steps of the later subsystems (image store, reachability, the
// library, the player, processors, sync) join willFinishLaunching and the
// first activation in their order as they arrive: the library's facade is
// made before the library opens, and two seconds after every activation the
// automatic stations are made again and the hidden (deleted) podcasts leave
// the store. Every activation ends the
// timers "app_resume" and "app_launch" (the return's and the launch's).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/Support/BWAppDelegate_Shared.h"

namespace plat::remote {
class MprisService;
}
namespace plat::markup {
class StoreApplicationSetup;
}

class BWAppDelegate_QTV : public BWAppDelegate_Shared {
 public:
  BWAppDelegate_QTV();
  ~BWAppDelegate_QTV() override;
  bool willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  // Boots the markup application when the internet is reachable (the setup
  // object's boot URL, else "boot-url", else the bundle's VIRazevive.js);
  // without it the no-internet alert, whose OK ends the process (status 1).
  bool didFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  // Repeats the after-activation set-up once the application controller ran
  // the first one (when the markup application finished launching).
  void didBecomeActive(plat::app::Application& app) override;
  // The processors once per process (with them the first sync and the saved
  // play queue), later activations sync; two seconds on the stations are
  // made again and hidden podcasts deleted; the launch timers end.
  void setupAfterBecomingActive(plat::app::Application& app);
  bool hasSetupAfterBecomingActive() const { return hasSetupAfterBecomingActive_; }
  // Accepted URLs: "vdms..." and "podcasts..." schemes (nothing happens on
  // the TV), else a feed (feed:http..., podcast://, http(s)) opens the
  // add-podcast dialog a second later. Only http(s) feeds are offered.
  bool openURL(plat::app::Application& app, const std::string& url, const plat::ValueRef& options) override;
  // The boot URL's choice; public for the setup object's completion.
  void _loadWithBootURL(const std::optional<std::string>& url, const plat::ValueRef& options);
  // Cloud sync follows the transitions: a sync under way keeps a background
  // task; active again after a return, subscriptions, stations and playback
  // positions are synced (on a queue of the delegate's). Coming back also
  // starts the "app_resume" timer and posts
  // BWPredicateManifest::kExplicitContentAllowedChangedNotification when the
  // explicit-content setting is not what it was at background entry.
  void didEnterBackground(plat::app::Application& app) override;
  void willEnterForeground(plat::app::Application& app) override;
  // The screens' restoration state is saved (and read back at launch) in
  // the application's Library.
  void willTerminate(plat::app::Application& app) override;

 private:
  // The window with its root, a navigation controller over an empty screen
  // until the TV shell (BWTVApplicationController::rootViewController),
  // on a display when there is one (plat::ui::DisplayPresenter).
  void showWindow(plat::app::Application& app);
  // Remote commands: the session bus's media-player object (none without a
  // session bus, logged once), the window's Play/Pause, the control socket.
  void startRemoteCommands();
  std::unique_ptr<plat::remote::MprisService> mpris_;
  bool hasSetupAfterBecomingActive_ = false;
  bool processorsStarted_ = false;
  std::shared_ptr<plat::markup::StoreApplicationSetup> setupHelper_;
  bool explicitAllowed_ = false;  // at the last background entry
};
