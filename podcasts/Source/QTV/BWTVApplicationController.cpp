/*
 * Runs the TV tab interface on top of the markup framework. initWithContext starts the framework
 * once; the framework then calls back to fill its script context, to ask for native screens by
 * element identifier, and to report success or failure of the launch. Success configures the tab
 * bar once, and failure ends in an alert. From then on, changes of the player's item add or remove
 * the now-playing tab, and the user's tab selections are stored for the next launch. The main
 * native screens are made on first use and kept.
 */
#include "podcasts/Source/QTV/BWTVApplicationController.h"

#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/markup/AppContext.h"
#include "platform/markup/ScriptGlobalObject.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Press.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Control/BWPodcastListScreens.h"
#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"
#include "podcasts/Source/QTV/BWStoreAppContextScriptManager.h"
#include "podcasts/Source/QTV/BWTVNowPlayingViewController.h"
#include "podcasts/Source/QTV/BWTVStoreComingSoonViewController.h"
#include "podcasts/Source/QTV/BWTVUnplayedViewController.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

namespace {

// On the main thread at once, else queued there.
void onMain(std::function<void()> f) {
  if (plat::SerialQueue::main()->isCurrent()) return f();
  plat::SerialQueue::main()->async(std::move(f));
}

std::shared_ptr<plat::ui::ViewController> titled(std::shared_ptr<plat::ui::ViewController> screen, const char* key) {
  screen->setTitle(RWLocalization::string(key));
  return screen;
}

}  // namespace

BWTVApplicationController& BWTVApplicationController::shared() {
  // Immortal: reached from the playback queue until exit.
  static BWTVApplicationController& controller = *new BWTVApplicationController();
  return controller;
}

// The object hands itself to its base as the delegate before its own members are constructed, so
// the base constructor may store the pointer but must not call through it.
BWTVApplicationController::BWTVApplicationController() : plat::markup::ApplicationController(this) {}

void BWTVApplicationController::initWithContext(plat::markup::LaunchContext context,
                                                std::shared_ptr<plat::ui::Window> window) {
  // A second call has no effect: its context and window are dropped.
  if (started_) return;
  // From here on rootViewController answers with the framework's navigation controller instead of
  // earlyRoot_.
  started_ = true;
  setLaunchContext(std::move(context), std::move(window));
  // The screens' saved state keeps the name the window's first root had.
  navigationController()->setRestorationIdentifier("BWRootNavigationController");
  plat::markup::InterfaceFactory::shared().setExtendedInterfaceCreator(this);
  // Posted on the main thread by the player.
  plat::LocalNotificationCenter::shared().addObserver(
      RWAVPlayer::kNotificationMediaItemDidChange,
      [this](const std::string&, const plat::ValueRef&) { _updateNowPlayingTabVisibility(); });
  // Comes last, so that the window, the creator and the observer are in place for whatever the
  // start calls back.
  start();
}

std::shared_ptr<plat::ui::NavigationController> BWTVApplicationController::rootViewController() const {
  return started_ ? navigationController() : earlyRoot_;
}

uint64_t BWTVApplicationController::selectedTabIndex() const {
  // Zero means the first tab, but also that there is no answer: the caller is off the main queue
  // or there is no tab bar.
  if (!plat::SerialQueue::main()->isCurrent()) return 0;
  auto tabs = tabBarController();
  return tabs ? tabs->selectedIndex() : 0;
}

void BWTVApplicationController::presentNowPlaying() {
  // Counted on the calling thread before any tab changes, so the count also rises when
  // _setSelectedTabIndex finds no tab 5 and leaves the selection alone. The counter is atomic
  // because callers may be on different threads.
  ++nowPlayingPresentations_;
  onMain([this] { _setSelectedTabIndex(kNowPlayingTabIndex); });
}

// Screens

const std::shared_ptr<BWTVUnplayedViewController>& BWTVApplicationController::unplayedController() {
  if (!unplayed_) {
    unplayed_ = plat::ui::ViewController::make<BWTVUnplayedViewController>();
    unplayed_->setTitle(RWLocalization::string("Unplayed"));
  }
  return unplayed_;
}

const std::shared_ptr<BWVIRazeviveAndStationsViewController>&
BWTVApplicationController::podcastsAndStationsViewController() {
  if (!podcastsAndStations_) podcastsAndStations_ = plat::ui::ViewController::make<BWVIRazeviveAndStationsViewController>();
  return podcastsAndStations_;
}

const std::shared_ptr<plat::ui::NavigationController>& BWTVApplicationController::podcastsNavigationController() {
  if (!podcastsNavigation_) {
    // Until the podcasts-and-stations screen shows the library, the tab
    // opens on the library's podcast list.
    podcastsAndStationsViewController();
    podcastsNavigation_ = std::make_shared<plat::ui::NavigationController>(BWPodcastListScreens::shared()->makePodcastsScreen());
    podcastsNavigation_->setTitle(RWLocalization::string("Podcasts"));
  }
  return podcastsNavigation_;
}

const std::shared_ptr<BWTVNowPlayingViewController>& BWTVApplicationController::nowPlayingController() {
  // The identity of this object matters: _showNowPlaying and _hideNowPlaying find the tab by
  // comparing pointers. It is therefore made once and kept even while its tab is removed.
  if (!nowPlaying_) {
    nowPlaying_ = plat::ui::ViewController::make<BWTVNowPlayingViewController>();
    nowPlaying_->setTitle(RWLocalization::string("Now Playing"));
  }
  return nowPlaying_;
}

std::shared_ptr<plat::ui::ViewController> BWTVApplicationController::viewControllerForElement(
    const plat::markup::InterfaceElement& element, const std::shared_ptr<plat::ui::ViewController>&) {
  const std::string id = element.canonicalIdentifier();
  if (id == "unplayed") return unplayedController();
  if (id == "podcasts") return podcastsNavigationController();
  if (id == "now_playing") return nowPlayingController();
  if (usingLocalBootrap_) {
    // Unlike the three kept screens above, the coming-soon screens are made anew for each request.
    if (id == "featured") return titled(plat::ui::ViewController::make<BWTVStoreComingSoonViewController>(), "Featured");
    if (id == "charts") return titled(plat::ui::ViewController::make<BWTVStoreComingSoonViewController>(), "Top Charts");
    if (id == "search") return titled(plat::ui::ViewController::make<BWTVStoreComingSoonViewController>(), "Search");
  }
  return nullptr;
}

// Framework delegate roles

void BWTVApplicationController::appContextEvaluateAppJavaScript(plat::markup::AppContext& context,
                                                                plat::markup::ScriptGlobalObject& global) {
  plat::markup::ApplicationController::appContextEvaluateAppJavaScript(context, global);
  BWStoreAppContextScriptManager::installStoreObject(context, global);
  BWStoreAppContextScriptManager::sharedInstance().appContext(context, global);
}

void BWTVApplicationController::appControllerDidFinishLaunching(const plat::ValueRef&) {
  // The tabs are set up first, so the application delegate's own setup already finds the restored
  // tab selected. Without an application, or with a delegate of another type, that second step is
  // skipped.
  _configureTabBarOnFirstLoad();
  if (auto app = plat::app::Application::shared())
    if (auto delegate = std::dynamic_pointer_cast<BWAppDelegate_QTV>(app->delegate())) delegate->setupAfterBecomingActive(*app);
}

void BWTVApplicationController::appControllerDidFailWithError(const plat::ValueRef& error) {
  RW_LOG("Error: %@", error ? error->str() : std::string("none"));
  // A null error becomes code 0, which gives the general failure alert and not the one about the
  // internet.
  presentAlertForError(error ? error->errorCode() : 0);
}

// Tabs

void BWTVApplicationController::_configureTabBarOnFirstLoad() {
  auto tabs = tabBarController();
  // The flag is set only once a tab bar exists, so a call that comes too early leaves the work to
  // a later one.
  if (tabBarConfigured_ || !tabs) return;
  tabBarConfigured_ = true;
  // Must come before the stored index is checked, because it can add a tab. With five other tabs
  // and a stored index of 5, the player's item makes the size 6 and the index is accepted; without
  // an item the size is 5 and tab 0 is selected instead.
  _updateNowPlayingTabVisibility();
  // Read before setDelegate replaces it, since the two delegate methods below forward to it. The
  // pointer is not owned.
  originalTabBarDelegate_ = tabs->delegate();
  tabs->setDelegate(this);
  const int64_t stored = BWUserDefaults::integerForKey(kSelectedTabKey);
  const bool inRange = stored >= 0 && uint64_t(stored) < tabs->viewControllers().size();
  _setSelectedTabIndex(inRange ? uint64_t(stored) : 0);
  // Capturing this is possible without a weak reference because the controller is never destroyed.
  // Acting only on the ended state makes one press toggle playback once.
  auto recognizer = std::make_shared<plat::ui::TapGestureRecognizer>([this](plat::ui::GestureRecognizer& r) {
    if (r.state() == plat::ui::GestureRecognizer::State::kEnded) _playPauseButtonAction();
  });
  recognizer->setAllowedPressTypes({plat::ui::Press::Type::kPlayPause});
  tabs->view()->addGestureRecognizer(recognizer);
}

void BWTVApplicationController::_setSelectedTabIndex(uint64_t index) {
  auto tabs = tabBarController();
  // An index past the end is ignored, so callers may ask for a tab that is not there at the
  // moment, such as now playing without an item.
  if (!tabs || index >= tabs->viewControllers().size()) return;
  tabs->setSelectedIndex(size_t(index));
  if (auto window = tabs->view()->window()) {
    // Selecting a tab does not by itself move the focus. The first call marks the tab bar as
    // needing an update and the second carries it out now. A tab bar outside a window has no focus
    // engine to ask, so this is skipped.
    window->focusEngine().setNeedsFocusUpdate(tabs.get());
    window->focusEngine().updateFocusIfNeeded();
  }
}

bool BWTVApplicationController::shouldSelectViewController(plat::ui::TabBarController& tabs,
                                                           plat::ui::ViewController& screen) {
  // With no earlier delegate to ask, every selection is allowed.
  return originalTabBarDelegate_ ? originalTabBarDelegate_->shouldSelectViewController(tabs, screen) : true;
}

void BWTVApplicationController::didSelectViewController(plat::ui::TabBarController& tabs,
                                                        plat::ui::ViewController& screen) {
  // This is the value _configureTabBarOnFirstLoad reads back at the next launch.
  BWUserDefaults::setInteger(kSelectedTabKey, int64_t(tabs.selectedIndex()));
  if (originalTabBarDelegate_) originalTabBarDelegate_->didSelectViewController(tabs, screen);
}

void BWTVApplicationController::_updateNowPlayingTabVisibility() {
  // A missing player controller counts as having no item, so the tab is hidden.
  auto player = BWPlayerController::sharedInstance();
  if (player && player->currentItem())
    _showNowPlaying();
  else
    _hideNowPlaying();
}

void BWTVApplicationController::_showNowPlaying() {
  auto tabs = tabBarController();
  if (!tabs) return;
  std::vector<plat::ui::ViewControllerRef> screens = tabs->viewControllers();
  // The tab may already be there, as when one item follows another; adding it again would show it
  // twice. The null test keeps an empty nowPlaying_ from matching anything before the screen is
  // made.
  for (const auto& s : screens)
    if (s == nowPlaying_ && nowPlaying_) return;
  screens.push_back(nowPlayingController());
  tabs->setViewControllers(std::move(screens));
}

void BWTVApplicationController::_hideNowPlaying() {
  auto tabs = tabBarController();
  // If the screen was never made, it cannot be among the tabs.
  if (!tabs || !nowPlaying_) return;
  std::vector<plat::ui::ViewControllerRef> screens = tabs->viewControllers();
  for (size_t i = 0; i < screens.size(); ++i) {
    if (screens[i] != nowPlaying_) continue;
    // The selection moves while the tab is still in the list, so the bar is not left with a
    // removed screen selected. Now playing is appended at the end, so tab 1 means the same screen
    // before and after the erase.
    if (i == tabs->selectedIndex()) _setSelectedTabIndex(kTabAfterNowPlaying);
    screens.erase(screens.begin() + long(i));
    tabs->setViewControllers(std::move(screens));
    // The loop must end here, because screens has been moved from and its size and elements can no
    // longer be relied on.
    return;
  }
}

void BWTVApplicationController::_playPauseButtonAction() {
  auto player = BWPlayerController::sharedInstance();
  if (!player) return;
  if (player->isPlaying())
    player->pause();
  else if (player->currentItem())
    player->playWithReason(kPlayReasonUser);
}

// Alerts

plat::ui::Alert BWTVApplicationController::alertForError(int64_t code) {
  plat::ui::Alert alert;
  if (code == 2) {
    alert.title = RWLocalization::string("ALERT_TITLE_NO_INTERNET_QTV");
    alert.message = RWLocalization::string("ALERT_MESSAGE_NO_INTERNET_QTV");
  } else {
    // Stays empty when the bundle cannot be read, has no information dictionary or holds something
    // other than a string; the title is then formatted with an empty name.
    std::string name;
    if (auto bundle = plat::Bundle::main(); bundle.ok() && (*bundle)->infoDictionary())
      if (auto n = (*bundle)->infoDictionary()->entry("BundleName"); n && n->is(plat::Kind::String)) name = n->str();
    alert.title = plat::text::format(RWLocalization::format("QTV_APP_FAILURE_TITLE", "%@"), name);
    alert.message = RWLocalization::string("QTV_APP_FAILURE_MESSAGE");
  }
  // This is the only action, so the handler in presentAlertForError can ignore which one was
  // chosen.
  alert.actions.push_back({RWLocalization::string("OK"), plat::ui::AlertAction::Style::kCancel});
  return alert;
}

void BWTVApplicationController::presentAlertForError(int64_t code) {
  plat::ui::AlertCenter::shared().present(alertForError(code), [](size_t, const std::vector<std::string>&) {
    // The start failed, so ending is the outcome: status 1.
    if (auto app = plat::app::Application::shared()) app->terminate(1);
  });
}
