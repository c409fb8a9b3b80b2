/*
 * Stands in as the application's delegate while the podcast library is migrated on a queue of its
 * own. Application events become closures: forwardInvocation keeps them while isMigrating_ is set
 * and otherwise passes them straight to the real delegate. willFinishLaunching sets the flag,
 * queues its own event first and starts the migration. The result comes back on the main queue,
 * where finishMigration installs the real delegate and replays the kept events in order. A damaged
 * store takes a detour first: an alert, then the store files are moved to a backup folder and the
 * sync state is reset.
 */
#include "podcasts/Source/Classes/Support/BWMigrationAppDelegate_Shared.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"

namespace {

// The English texts of the alert's keys.
const char* localized(const std::string& key) {
  static const std::pair<const char*, const char*> table[] = {
      {"INCOMPATIBLE_DB_TITLE", "Your Library Cannot Be Opened"},
      {"INCOMPATIBLE_DB_MESSAGE_WITH_SYNC",
       "Your podcast library is damaged. It will be kept aside and a new library started; your subscriptions come back "
       "through sync."},
      {"INCOMPATIBLE_DB_BUTTON_WITH_SYNC", "Start Over"},
      {"INCOMPATIBLE_DB_MESSAGE_WITHOUT_SYNC",
       "Your podcast library is damaged. It will be kept aside and a new, empty library started."},
      {"INCOMPATIBLE_DB_BUTTON_WITHOUT_SYNC", "Start Over"},
  };
  for (const auto& [k, v] : table)
    if (key == k) return v;
  // An unknown key is its own text. The pointer then belongs to key, so the caller must copy it
  // before the string passed in goes away.
  return key.c_str();
}

// lstat does not follow links, so a link whose target is gone still counts as taken and its name
// is not reused.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool BWMigrationAppDelegate_Shared::willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  app_ = &app;
  // Recorded before the migration starts, so current_data_version is the version found at launch.
  plat::ValueRef data = plat::Value::dictionary();
  data->setEntry("current_data_version", plat::Value::int64(BWLibraryMigrationUtil::dataVersion()));
  data->setEntry("new_data_version", plat::Value::int64(BWLibraryMigrationUtil::kCurrentDataVersion));
  data->setEntry("has_corrupt_db", plat::Value::boolean(BWLibraryMigrationUtil::hasCorruptDB()));
  RWMetrics::recordUserAction("migration", data);
  RWMetrics::startTimer("migration");
  // The TV delegate has already made the splash its window's root.
  RW_LOG("Migrating the library");
  // Asks for time to go on if the application is sent to the background. If that time runs out,
  // the handler ends the task and marks it invalid, so finishMigration does not end it a second
  // time.
  processAssertion_ = app.beginBackgroundTask("migration", [this] {
    if (app_ && processAssertion_ != plat::app::Application::kInvalidTask) app_->endBackgroundTask(processAssertion_);
    processAssertion_ = plat::app::Application::kInvalidTask;
  });
  // Set before the call below, or the launch event would reach the real delegate before the
  // migration has run.
  isMigrating_ = true;
  forwardInvocation([&app, options](plat::app::ApplicationDelegate& d) { d.willFinishLaunching(app, options); });
  startMigration();
  return true;
}

void BWMigrationAppDelegate_Shared::startMigration() {
  static auto queue = plat::SerialQueue::create("com.zarvo.podcasts.migration");
  std::weak_ptr<BWMigrationAppDelegate_Shared> weak = weak_from_this();
  // The block holds only a weak pointer: the migration runs to its end even if this object goes,
  // and the result is then dropped.
  queue->async([weak] {
    using Result = BWLibraryMigrator::GraphstoreResult;
    Result result = BWLibraryMigrator::runGraphstoreMigration();
    if (result == Result::kMigrated) BWLibraryMigrator::runDataMigration();
    // A busy store is no damaged one: it stays where it is, the launch goes
    // on (the library's own opening then meets the lock or not), and with
    // the migration state unchanged the next launch migrates again.
    if (result == Result::kBusy) RW_LOG("The library is busy; it is kept and not migrated in this launch");
    plat::SerialQueue::main()->async([weak, result] {
      auto self = weak.lock();
      if (!self) return;
      if (result == Result::kIncompatible) self->showIncompatibleDBDialog();
      else self->finishMigration();
    });
    // Ends once the work on this queue is done, so time spent waiting for the alert's answer is
    // not counted.
    RWMetrics::endTimer("migration");
  });
}

// The flag is tested and the event added under one lock, so no event can be added after
// finishMigration has cleared the flag and be left behind. Once migration is over, an event is
// dropped if there is no real delegate.
void BWMigrationAppDelegate_Shared::forwardInvocation(Invocation invocation) {
  {
    std::lock_guard lock(lock_);
    if (isMigrating_) {
      queuedInvocations_.push_back(std::move(invocation));
      return;
    }
  }
  if (auto d = appDelegate()) invocation(*d);
}

size_t BWMigrationAppDelegate_Shared::queuedCount() const {
  std::lock_guard lock(lock_);
  return queuedInvocations_.size();
}

bool BWMigrationAppDelegate_Shared::didFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  forwardInvocation([&app, options](plat::app::ApplicationDelegate& d) { d.didFinishLaunching(app, options); });
  return true;
}
void BWMigrationAppDelegate_Shared::didBecomeActive(plat::app::Application& app) {
  forwardInvocation([&app](plat::app::ApplicationDelegate& d) { d.didBecomeActive(app); });
}
void BWMigrationAppDelegate_Shared::willResignActive(plat::app::Application& app) {
  forwardInvocation([&app](plat::app::ApplicationDelegate& d) { d.willResignActive(app); });
}
void BWMigrationAppDelegate_Shared::didEnterBackground(plat::app::Application& app) {
  forwardInvocation([&app](plat::app::ApplicationDelegate& d) { d.didEnterBackground(app); });
}
void BWMigrationAppDelegate_Shared::willEnterForeground(plat::app::Application& app) {
  forwardInvocation([&app](plat::app::ApplicationDelegate& d) { d.willEnterForeground(app); });
}
void BWMigrationAppDelegate_Shared::willTerminate(plat::app::Application& app) {
  forwardInvocation([&app](plat::app::ApplicationDelegate& d) { d.willTerminate(app); });
}
bool BWMigrationAppDelegate_Shared::openURL(plat::app::Application& app, const std::string& url, const plat::ValueRef& options) {
  // Only the real delegate knows whether it takes the URL: a queued call has
  // no answer yet, so it counts as not accepted (as an unsupported URL is).
  auto accepted = std::make_shared<bool>(false);
  forwardInvocation([&app, url, options, accepted](plat::app::ApplicationDelegate& d) {
    *accepted = d.openURL(app, url, options);
  });
  // During migration this is read before the closure has run, so it is false. The shared pointer
  // keeps the flag alive for the later replay.
  return *accepted;
}

void BWMigrationAppDelegate_Shared::performFetch(plat::app::Application& app,
                                                 std::function<void(plat::app::FetchResult)> completion) {
  forwardInvocation([&app, completion](plat::app::ApplicationDelegate& d) { d.performFetch(app, completion); });
}
bool BWMigrationAppDelegate_Shared::handleEventsForBackgroundURLSession(plat::app::Application& app,
                                                                        const std::string& identifier,
                                                                        std::function<void()> completion) {
  // Taken here, so the handler is owed: a delegate that later takes none still has it called.
  forwardInvocation([&app, identifier, completion](plat::app::ApplicationDelegate& d) {
    // A delegate that accepts takes over the duty to call completion; it is called here only when
    // the delegate declines.
    if (!d.handleEventsForBackgroundURLSession(app, identifier, completion) && completion) completion();
  });
  return true;
}

void BWMigrationAppDelegate_Shared::finishMigration() {
  auto self = shared_from_this();  // the application lets go of us below
  {
    std::lock_guard lock(lock_);
    isMigrating_ = false;
  }
  if (app_ && processAssertion_ != plat::app::Application::kInvalidTask) app_->endBackgroundTask(processAssertion_);
  processAssertion_ = plat::app::Application::kInvalidTask;
  // The real delegate is installed before the replay, so the application already points at it when
  // it receives its launch events.
  if (auto d = appDelegate(); d && app_) app_->setDelegate(d, appDelegateClassName());
  flushInvocations();
  RW_LOG("Library migration finished");
}

void BWMigrationAppDelegate_Shared::flushInvocations() {
  auto d = appDelegate();
  if (!d) return;
  std::lock_guard lock(lock_);
  for (const auto& invocation : queuedInvocations_) invocation(*d);
}

// parent must end in a slash, as names are simply appended to it. The stamp is in local time and
// counts whole seconds; if that name is taken, -2 is added, then -3 and so on, until one is free.
std::string BWMigrationAppDelegate_Shared::backupFolderName(const std::string& parent, std::time_t now) {
  std::tm local {};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H:%M:%S", &local);
  std::string name = std::string("backup_") + stamp;
  if (!exists(parent + name)) return name;
  for (int n = 2;; ++n) {
    std::string candidate = name + std::string("-") + std::to_string(n);
    if (!exists(parent + candidate)) return candidate;
  }
}

bool BWMigrationAppDelegate_Shared::moveSourceFile(const std::string& from, const std::string& to) {
  // rename would silently replace an existing file, so this check keeps an earlier backup from
  // being lost.
  if (exists(to)) {
    RW_LOG("Not moving %@ to %@: the destination exists", from, to);
    return false;
  }
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  RW_LOG("Error moving %@ to %@: %@", from, to, std::strerror(errno));
  return false;
}

void BWMigrationAppDelegate_Shared::setAsideDamagedLibrary(std::time_t now) {
  auto documents = BWConstants::sharedDocumentsDirectory();
  if (documents) {
    std::string folder = *documents + backupFolderName(*documents, now) + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) RW_LOG("Error creating backup folder %@: %@", folder, ec.message());
    // The store and its two companion files go to the same folder under their own names, so that a
    // new store does not start beside old ones. A file that is not there is skipped.
    for (const std::string& path : {BWDB::libraryPath(), BWDB::libraryShmPath(), BWDB::libraryWalPath()}) {
      if (!exists(path)) continue;
      moveSourceFile(path, folder + std::filesystem::path(path).filename().string());
    }
  }
  BWLibraryMigrationUtil::setHasCorruptDB(false);
  (void)BWLibraryMigrator::needsMigration();
  // After the new install is recorded: the reset opens the library on its
  // own queue, and the store file that makes would turn the check above
  // into one of an old library, left below the current data version.
  BWSyncController::sharedInstance().resetToInitialState();
}

// The alert has a single button, so the handler ignores which one was pressed. The sync setting
// only selects the wording. Until the button is pressed isMigrating_ stays set and events go on
// being kept.
void BWMigrationAppDelegate_Shared::showIncompatibleDBDialog() {
  bool sync = BWSyncController::isSubscriptionSyncEnabled();
  plat::ui::Alert alert;
  alert.title = localized("INCOMPATIBLE_DB_TITLE");
  alert.message = localized(sync ? "INCOMPATIBLE_DB_MESSAGE_WITH_SYNC" : "INCOMPATIBLE_DB_MESSAGE_WITHOUT_SYNC");
  alert.actions.push_back(
      {localized(sync ? "INCOMPATIBLE_DB_BUTTON_WITH_SYNC" : "INCOMPATIBLE_DB_BUTTON_WITHOUT_SYNC"), plat::ui::AlertAction::Style::kCancel});
  std::weak_ptr<BWMigrationAppDelegate_Shared> weak = weak_from_this();
  RW_LOG("The library cannot be opened; asking to set it aside");
  plat::ui::AlertCenter::shared().present(alert, [weak](size_t, const std::vector<std::string>&) {
    auto self = weak.lock();
    if (!self) return;
    // The old files must be out of the way before finishMigration, since the replayed launch
    // events may open the library.
    self->setAsideDamagedLibrary(std::time(nullptr));
    self->finishMigration();
  });
}
