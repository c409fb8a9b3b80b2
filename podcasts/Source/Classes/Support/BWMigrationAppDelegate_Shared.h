// BWMigrationAppDelegate_Shared: the application delegate while the library
// migrates.
//
// willFinishLaunching starts the migration on a background queue and queues
// itself as the first call for the real delegate; every delegate call that
// arrives while migrating is queued in order. When the migration ends the
// real delegate becomes the application's delegate and hears the queued
// calls in the order they came. A store that cannot be migrated (or is
// marked damaged) shows the incompatible-library alert; one that another
// connection holds locked past the wait is left as it is and the launch goes
// on without the alert, to migrate again next time. Answering the alert moves
// the library files into a "backup_<yyyy-MM-dd-HH:mm:ss>" folder of the
// shared documents folder ("-2", "-3" ... when that exists), resets sync,
// clears the damaged flag and starts an empty library.
//
// Main thread only, except the migration itself.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/ApplicationDelegate.h"

class BWMigrationAppDelegate_Shared : public plat::app::ApplicationDelegate,
                                      public std::enable_shared_from_this<BWMigrationAppDelegate_Shared> {
 public:
  using Invocation = std::function<void(plat::app::ApplicationDelegate&)>;

  bool willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  bool didFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  void didBecomeActive(plat::app::Application& app) override;
  void willResignActive(plat::app::Application& app) override;
  void didEnterBackground(plat::app::Application& app) override;
  void willEnterForeground(plat::app::Application& app) override;
  void willTerminate(plat::app::Application& app) override;
  bool openURL(plat::app::Application& app, const std::string& url, const plat::ValueRef& options) override;
  void performFetch(plat::app::Application& app, std::function<void(plat::app::FetchResult)> completion) override;
  bool handleEventsForBackgroundURLSession(plat::app::Application& app, const std::string& identifier,
                                           std::function<void()> completion) override;
  bool shouldRestoreApplicationState() const { return false; }

  // The real delegate; none in this base.
  virtual std::shared_ptr<plat::app::ApplicationDelegate> appDelegate() { return nullptr; }
  virtual std::string appDelegateClassName() const { return std::string(); }

  // Queued while migrating, else sent to the real delegate at once.
  void forwardInvocation(Invocation invocation);
  void finishMigration();
  void flushInvocations();
  void showIncompatibleDBDialog();
  // Moves `from` to `to`; false (and a log line) when it could not.
  static bool moveSourceFile(const std::string& from, const std::string& to);
  // "backup_<yyyy-MM-dd-HH:mm:ss>" for the local time `now`, with "-2", "-3"
  // ... when a folder of that name is already in `parent`.
  static std::string backupFolderName(const std::string& parent, std::time_t now);
  // What answering the alert does (also for tests).
  void setAsideDamagedLibrary(std::time_t now);

  bool isMigrating() const { return isMigrating_; }
  size_t queuedCount() const;

 private:
  void startMigration();

  bool isMigrating_ = false;
  plat::app::Application* app_ = nullptr;
  mutable std::mutex lock_;
  std::vector<Invocation> queuedInvocations_;
  plat::app::Application::TaskId processAssertion_ = plat::app::Application::kInvalidTask;
};
