// The podcasts program: `podcasts` runs the application; `podcasts --<command>
// [args]` talks to the running one over its control socket.
//
// Start-up, in this order: launch metrics (topic "xp_qmx_podcasts_main", timer
// "app_launch"), the move of an older library into the shared container, the
// choice of the delegate, then the main loop with BWApplication and the
// chosen delegate, both by class name.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/app/ApplicationMain.h"
#include "platform/syslog/Syslog.h"
#include "platform/ui/AlertCommands.h"
#include "platform/ui/ToolkitCommands.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"
#include "podcasts/Source/Control/BWDebugDataCommands.h"

#if defined(__SANITIZE_ADDRESS__)
#define POD_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POD_LEAK_CHECKED 1
#endif
#endif
#ifdef POD_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  // Log lines reach a pipe (the run script, tests) one at a time.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  plat::syslog::setIdentity("podcasts", plat::syslog::Facility::kUser);
  plat::ui::AlertCommands::installClient();
  plat::ui::ToolkitCommands::installClient();
  BWDebugDataCommands::installClient();
  if (auto exitStatus = plat::app::preflight(argc, argv)) return *exitStatus;

  RWMetrics::setMetricsController(std::make_shared<RWMetricsController>("xp_qmx_podcasts_main"));
  RWMetrics::enable();
  RWMetrics::startTimer("app_launch");

  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  std::string delegateClass = "BWAppDelegate_QTV";
  if (BWLibraryMigrator::needsMigration()) delegateClass = "BWMigrationAppDelegate_QTV";

  const int status = plat::app::applicationMain(argc, argv, "BWApplication", delegateClass);
  // Background queues may still be running (a feed import when the person
  // quit): ending here keeps the static destructors from racing them. What
  // has to outlast the process the termination has written.
  std::fflush(nullptr);
#ifdef POD_LEAK_CHECKED
  // It would have run among the exit handlers skipped here.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}
