#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/app/Application.h"
#include "platform/app/ClassRegistry.h"
#include "platform/bundle/Bundle.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/VQImageFunctions.h"
#include "podcasts/Source/BWConstants.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/remote/MprisService.h"
#include "platform/remote/RemoteCommandCenter.h"
#include "platform/ui/DisplayPresenter.h"
#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Control/BWPodcastListScreens.h"
#include "platform/ui/Press.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"
#include "podcasts/Source/Classes/Utility/BWDebugDataManager.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Handos/Playback/BWMediaRemoteController.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"
#include "platform/markup/StoreApplicationSetup.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/View Controllers/BWAddPodcastOrStationController.h"

PLAT_APP_REGISTER_DELEGATE(BWAppDelegate_QTV);

namespace {

// The bundle's "missingartwork" image, under the default artwork's key, once.
void storeDefaultArtwork(plat::app::Application& app) {
  std::shared_ptr<RWImageStore> store = BWImageStore::defaultStore();
  // What the memory layer holds, for the control socket's status.
  app.addStatusField("artwork", [store] {
    plat::ValueRef info = plat::Value::dictionary();
    info->setEntry("memoryItems", plat::Value::int64(int64_t(store->memoryCache().count())));
    info->setEntry("memoryCost", plat::Value::int64(int64_t(store->memoryCache().totalCost())));
    return info;
  });
  if (store->hasItemForKey(BWConstants::kLibraryDefaultImageKey)) return;
  auto bundle = plat::Bundle::main();
  if (!bundle.ok()) return RW_LOG("No main bundle for the default artwork: %@", bundle.status().toString());
  auto path = (*bundle)->pathForResource("missingartwork", "png");
  if (!path.ok()) return RW_LOG("No default artwork: %@", path.status().toString());
  plat::image::ImageRef image = VQImageCreateWithURL(*path);
  if (!image) return RW_LOG("The default artwork %@ could not be read", *path);
  store->addImage(image, BWConstants::kLibraryDefaultImageKey);
}

}  // namespace

bool BWAppDelegate_QTV::willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  bool result = BWAppDelegate_Shared::willFinishLaunching(app, options);
  BWDebugDataManager::setup();
  storeDefaultArtwork(app);
  // The facade: its user defaults are registered from here on.
  BWLibrary::sharedInstance();
  // Opens the library; lookups of podcasts by uuid start out cached.
  try {
    BWDB::sharedInstance().mainQueueContext()->seedCacheWithObjectsInEntity("BWPodcast", nullptr);
  } catch (const std::exception& e) {
    RW_LOG("The library did not open: %@", e.what());
  }
  showWindow(app);
  startRemoteCommands();
  return result;
}

BWAppDelegate_QTV::BWAppDelegate_QTV() = default;
BWAppDelegate_QTV::~BWAppDelegate_QTV() = default;

void BWAppDelegate_QTV::startRemoteCommands() {
  BWMediaRemoteController::installOnFirstCommand();
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    plat::remote::MprisService::Options options;
    options.busAddress = address;
    if (auto caches = BWConstants::cachesDirectory()) options.artworkFolder = *caches + "NowPlaying";
    mpris_ = plat::remote::MprisService::start(options);
  }
  if (!mpris_) RW_LOG("No session bus: remote commands come only from the window and the control socket");
}

namespace {

// The application's own Library/Saved Application State/restoration.plist.
std::optional<std::string> restorationPath() {
  auto caches = BWConstants::cachesDirectory();  // ".../Library/Caches/"
  if (!caches) return std::nullopt;
  std::filesystem::path library = std::filesystem::path(*caches).parent_path().parent_path();
  std::error_code ec;
  std::filesystem::create_directories(library / "Saved Application State", ec);
  if (ec) return std::nullopt;
  return (library / "Saved Application State" / "restoration.plist").string();
}

}  // namespace

void BWAppDelegate_QTV::willTerminate(plat::app::Application& app) {
  BWAppDelegate_Shared::willTerminate(app);
  // Saved at quit and SIGTERM only (the platform saves at each suspension).
  auto root = BWTVApplicationController::shared().rootViewController();
  if (auto path = restorationPath(); root && path)
    if (plat::Status s = plat::ui::StateRestoration::save(*root, *path); !s.ok())
      RW_LOG("The screens' state was not saved: %@", s.toString());
}

void BWAppDelegate_QTV::showWindow(plat::app::Application& app) {
  const auto& window = plat::ui::Screen::main().window();
  // Until the TV shell, the window opens on the library's podcasts.
  auto root = std::make_shared<plat::ui::NavigationController>(BWPodcastListScreens::shared()->makePodcastsScreen());
  root->setRestorationIdentifier("BWRootNavigationController");
  BWTVApplicationController::shared().setRootViewController(root);
  window->setRootViewController(root);
  // The remote-command controller takes these once it exists.
  window->setUnhandledPressHandler([](const plat::ui::Press& press) {
    if (press.type == plat::ui::Press::Type::kPlayPause) {
      plat::remote::CommandEvent event;
      event.command = plat::remote::Command::kTogglePlayPause;
      plat::remote::RemoteCommandCenter::shared().send(event);
      return;
    }
    RW_LOG("No remote command for the press %@", std::string(plat::ui::Press::name(press.type)));
  });
  window->makeKeyAndVisible();
  if (auto path = restorationPath(); path && std::filesystem::exists(*path))
    if (plat::Status s = plat::ui::StateRestoration::restore(*root, *path); !s.ok())
      RW_LOG("The screens' state was not restored: %@", s.toString());
  // Shown on a display when there is one; closing that window is quitting.
  plat::ui::DisplayPresenter::start([&app] { app.terminate(); });
}

namespace {

// The delegate's own queue for sync's entry points: they leave the main
// thread, in the order the application moved.
plat::SerialQueue& syncQueue() {
  static auto& queue = *new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create("BWAppDelegate_QTV.sync"));
  return *queue;
}

}  // namespace

void BWAppDelegate_QTV::didBecomeActive(plat::app::Application& app) {
  BWAppDelegate_Shared::didBecomeActive(app);
  if (hasSetupAfterBecomingActive_) setupAfterBecomingActive(app);
}

void BWAppDelegate_QTV::setupAfterBecomingActive(plat::app::Application& app) {
  if (app.phase() == plat::app::Application::Phase::kActive) {
    if (processorsStarted_) {
      // Back from the background, once active: queued before, sync's
      // operations would each take a background task, held in the foreground.
      RW_DEBUG_LOG("The processors run already: sync is asked again");
      syncQueue().async([] {
        auto& sync = BWSyncController::sharedInstance();
        sync.applicationWillEnterForeground();
        sync.syncSubscriptions();
        sync.performUniversalPlaybackPositionSync();
      });
    } else {
      processorsStarted_ = true;
      // The library's background processors run from the first set-up on
      // (the launch's sync comes with them).
      BWProcessorManager::sharedInstance().startAllProcessors();
    }
    // Once the activation is behind: automatic stations are made again (their
    // date rules have moved on while away or since the last run), and podcasts
    // deleted earlier (before this launch or while away) leave the store.
    plat::SerialQueue::main()->after(std::chrono::seconds(2), [] {
      BWPlaylistQueryManager::sharedInstance().updateAllPlaylistsWithCompletion([] {});
      BWLibrary::sharedInstance().deleteHiddenPodcasts();
    });
  }
  // The play queue saved by the last run comes back, paused. Without one no
  // engine is made: a process that plays nothing starts no media core.
  auto saved = BWPlayerController::_activityRestorationPath();
  if (BWPlayerController::sharedInstance() || (saved && ::access(saved->c_str(), F_OK) == 0))
    BWPlayerController_QTV::installShared().restorePlayerManifestWithCompletion(nullptr);
  if (BWPlayerController::sharedInstance()) BWMediaRemoteController::installShared();
  // Every activation ends what the launch or the return to the foreground timed.
  RWMetrics::endTimer("app_resume");
  RWMetrics::endTimer("app_launch");
  hasSetupAfterBecomingActive_ = true;
  RW_DEBUG_LOG("After-activation set-up done");
}

bool BWAppDelegate_QTV::didFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  bool result = BWAppDelegate_Shared::didFinishLaunching(app, options);
  // Neither exists here: what the platform would do is only logged.
  RW_LOG("Cache purging, overscan compensation and the background fetch interval: none on this platform");
  if (!BWReachability::sharedInstance().isReachable()) {
    RW_LOG("No internet: the application does not start");
    BWTVApplicationController::presentAlertForError(2);
    return result;
  }
  setupHelper_ = std::make_shared<plat::markup::StoreApplicationSetup>();
  setupHelper_->obtainBootURL([this, options](const std::optional<std::string>& url) {
    plat::SerialQueue::main()->async([this, url, options] {
      _loadWithBootURL(url, options);
      setupHelper_.reset();
    });
  });
  return result;
}

void BWAppDelegate_QTV::_loadWithBootURL(const std::optional<std::string>& url, const plat::ValueRef& options) {
  std::string chosen;
  bool local = false;
  if (url) {
    chosen = *url;
  } else if (auto stored = BWUserDefaults::objectForKey("boot-url");
             stored && stored->is(plat::Kind::String) && !stored->str().empty()) {
    chosen = stored->str();
  } else if (auto bundle = plat::Bundle::main(); bundle.ok()) {
    if (auto path = (*bundle)->pathForResource("VIRazevive", "js"); path.ok()) chosen = "file://" + *path;
    local = true;
  }
  auto& controller = BWTVApplicationController::shared();
  controller.setIsUsingLocalBootrap(local);
  controller.initWithContext(plat::markup::StoreApplicationSetup::launchContext(options, chosen),
                             plat::ui::Screen::main().window());
}

bool BWAppDelegate_QTV::openURL(plat::app::Application& app, const std::string& url, const plat::ValueRef& options) {
  BWAppDelegate_Shared::openURL(app, url, options);
  if (!BWLibrary::isSupportedUrlString(url)) return false;
  std::string text = url;
  if (text.rfind("feed:http", 0) == 0) text.erase(0, 5);
  const size_t colon = text.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : text.substr(0, colon);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (scheme.rfind("vdms", 0) == 0) {
    plat::SerialQueue::main()->after(std::chrono::seconds(1),
                                     [text] { BWTVApplicationController::shared().handlevDMSUrlScheme(text); });
    return true;
  }
  if (scheme.rfind("podcasts", 0) == 0) {
    plat::SerialQueue::main()->async([text] { BWTVApplicationController::shared().handlePodcastsUrlScheme(text); });
    return true;
  }
  // The debug interface's URLs: none on this platform.
  if (scheme == "podcast") text.replace(0, scheme.size(), "http");
  // A subscription from outside goes to a web feed only.
  std::string lower = text.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    RW_LOG("Not a web feed, not offered: %@", plat::URLSessionTask::redactedURL(text));
    return false;
  }
  plat::SerialQueue::main()->after(std::chrono::seconds(1), [text] {
    auto flow = std::make_shared<BWAddPodcastOrStationController>();
    flow->presentAddPodcastUIWithUrl(text);
  });
  return true;
}

void BWAppDelegate_QTV::didEnterBackground(plat::app::Application& app) {
  BWAppDelegate_Shared::didEnterBackground(app);
  explicitAllowed_ = BWIsExplicitContentAllowed();
  syncQueue().async([] { BWSyncController::sharedInstance().applicationDidEnterBackground(); });
}

void BWAppDelegate_QTV::willEnterForeground(plat::app::Application& app) {
  BWAppDelegate_Shared::willEnterForeground(app);
  RWMetrics::startTimer("app_resume");
  // The setting may have changed while away: lists that filter explicit episodes refetch.
  if (BWIsExplicitContentAllowed() != explicitAllowed_)
    plat::LocalNotificationCenter::shared().post(BWPredicateManifest::kExplicitContentAllowedChangedNotification);
}
