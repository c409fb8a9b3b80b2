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
  if (becameActive_) {
    // Back from the background, once active: queued before, sync's
    // operations would each take a background task, held in the foreground.
    // (The launch's sync comes with the processors: the controller syncs
    // once it is set up.)
    syncQueue().async([] {
      auto& sync = BWSyncController::sharedInstance();
      sync.applicationWillEnterForeground();
      sync.syncSubscriptions();
      sync.performUniversalPlaybackPositionSync();
    });
  } else {
    becameActive_ = true;
    // The library's background processors run from the first activation on.
    BWProcessorManager::sharedInstance().startAllProcessors();
    // The play queue saved by the last run comes back, paused. Without one
    // no engine is made: a process that plays nothing starts no media core.
    auto saved = BWPlayerController::_activityRestorationPath();
    if (BWPlayerController::sharedInstance() || (saved && ::access(saved->c_str(), F_OK) == 0))
      BWPlayerController_QTV::installShared().restorePlayerManifestWithCompletion(nullptr);
    if (BWPlayerController::sharedInstance()) BWMediaRemoteController::installShared();
  }
  // Once the activation is behind: automatic stations are made again (their
  // date rules have moved on while away or since the last run), and podcasts
  // deleted earlier (before this launch or while away) leave the store.
  plat::SerialQueue::main()->after(std::chrono::seconds(2), [] {
    BWPlaylistQueryManager::sharedInstance().updateAllPlaylistsWithCompletion([] {});
    BWLibrary::sharedInstance().deleteHiddenPodcasts();
  });
  // Every activation ends what the launch or the return to the foreground timed.
  RWMetrics::endTimer("app_resume");
  RWMetrics::endTimer("app_launch");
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
