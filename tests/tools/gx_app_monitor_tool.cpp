// gx_app_monitor_tool: runs the application monitor with one subscriber for
// the process-level tests. Prints "ready" once subscribed, then one line per
// notification received ("<value> <pid> <bundle id>"), until its standard
// input ends (the test closes it once it has read what it waits for), or for
// SECONDS seconds at most.
//
//   gx_app_monitor_tool SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace {
void onNotification(int32_t, const GXAppMonitor_Type::Notification& n, const GXAppMonitor_Type::NotificationData& d,
                    void*) {
  std::printf("%d %d %s\n", static_cast<int>(n), d.pid, d.bundleId.c_str());
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const double seconds = std::atof(argv[1]);
  GXLogEnableStandardError(nullptr);  // log records on stderr for the test
  auto silo = GXDispatchSilo::create("GXAppMonitorSilo");
  std::unique_ptr<GXAppMonitor> monitor;
  std::unique_ptr<GXAppMonitor::Client> client;
  silo->sync([&] {
    monitor = std::make_unique<GXAppMonitor>(silo);
    client = std::make_unique<GXAppMonitor::Client>(monitor.get(), silo, &onNotification, nullptr);
    for (int n : {1, 3, 4, 7, 8, 9}) client->registerForNotification(static_cast<GXAppMonitor_Type::Notification>(n));
  });
  silo->sync([] {});
  std::printf("ready\n");
  std::fflush(stdout);
  auto input = plat::RunLoopFdWatch::create(STDIN_FILENO, plat::RunLoopFdWatch::kRead, [] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) plat::RunLoop::main().stop();
  });
  plat::RunLoop::main().addFdWatch(input);
  plat::RunLoop::main().runFor(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  input->invalidate();
  silo->sync([&] {
    client.reset();
    monitor->shutdown();
    monitor.reset();
  });
  return 0;
}
