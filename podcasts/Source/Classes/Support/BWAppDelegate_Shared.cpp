#include "podcasts/Source/Classes/Support/BWAppDelegate_Shared.h"

#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "platform/app/Application.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Networking/BWURLSessionManager.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

bool BWAppDelegate_Shared::willFinishLaunching(plat::app::Application&, const plat::ValueRef&) {
  RW_LOG("application:willFinishLaunchingWithOptions:");
  return true;
}

bool BWAppDelegate_Shared::didFinishLaunching(plat::app::Application&, const plat::ValueRef&) {
  RW_LOG("application:didFinishLaunchingWithOptions:");
  return true;
}

void BWAppDelegate_Shared::didBecomeActive(plat::app::Application&) {
  RW_LOG("applicationDidBecomeActive:");
  if (auto controller = BWPlayerController::sharedInstance()) controller->_updateCurrentActivityForPlayState();
}

void BWAppDelegate_Shared::willResignActive(plat::app::Application&) {
  RW_LOG("applicationWillResignActive:");
  // Removals (a podcast deleted by sync) change it in memory only.
  BWBaseFeedManager::saveSubscriptionMetadata();
}

void BWAppDelegate_Shared::didEnterBackground(plat::app::Application&) {
  RW_LOG("applicationDidEnterBackground:");
  if (auto controller = BWPlayerController::sharedInstance()) controller->_updateCurrentActivityForPlayState();
}

void BWAppDelegate_Shared::willEnterForeground(plat::app::Application&) {
  RW_LOG("applicationWillEnterForeground:");
  BWReachability::sharedInstance()._applicationWillForeground();
}

void BWAppDelegate_Shared::willTerminate(plat::app::Application&) {
  RW_LOG("applicationWillTerminate:");
  if (auto controller = BWPlayerController::sharedInstance()) controller->applicationWillTerminate();
  // The defaults set since the last synchronize (the sync's dirty flags and
  // versions among them) live only in this process until written.
  if (!BWUserDefaults::synchronize()) RW_LOG("Failed to write the user defaults");
  // A sync refusal recorded in the last two seconds (a networking block
  // among them) waits for a main-loop timer that will not fire.
  RWKeyValueStoreClampsController::sharedClampsController().writePendingArchive();
  // Terminating from the foreground passes no resign active, whose save
  // would have carried the removals made since.
  BWBaseFeedManager::saveSubscriptionMetadata();
  // Last, after the writes above: the next launch's test reads the store
  // file alone, without the log.
  if (plat::Status s = BWDB::sharedInstance().checkpointPersistentStore(); !s.ok())
    RW_LOG("The library's log was not written into the store: %@", s.toString());
}

bool BWAppDelegate_Shared::handleEventsForBackgroundURLSession(plat::app::Application&, const std::string& identifier,
                                                               std::function<void()> completionHandler) {
  RW_LOG("application:handleEventsForBackgroundURLSession:completionHandler: %@", identifier);
  BWURLSessionManager* manager = BWURLSessionManager::sharedManagerNamed(identifier);
  if (!manager) return false;
  manager->setSessionCompletionHandler(std::move(completionHandler));
  return true;
}

bool BWAppDelegate_Shared::openURL(plat::app::Application&, const std::string& url, const plat::ValueRef&) {
  // A feed URL can carry a login or a token; the log keeps neither.
  RW_LOG("application:openURL:options: %@", plat::URLSessionTask::redactedURL(url));
  return false;
}

void BWAppDelegate_Shared::performFetch(plat::app::Application&,
                                        std::function<void(plat::app::FetchResult)> completionHandler) {
  RW_LOG("performFetchWithCompletionHandler");
  // No feed work competes with playback.
  if (auto controller = BWPlayerController::sharedInstance(); controller && controller->isPlaying()) {
    if (completionHandler) completionHandler(plat::app::FetchResult::kFailed);
    return;
  }
  RWMetrics::startTimer("background_fetch");
  BWFeedUpdateManager::sharedInstance().updateAllPodcastsForBackgroundFetch([completionHandler](size_t started) {
    RWMetrics::endTimer("background_fetch");
    if (completionHandler) completionHandler(started > 0 ? plat::app::FetchResult::kNewData : plat::app::FetchResult::kNoData);
  });
}
