// gx_clients_tool: runs the process's client manager and its "clients" store
// for the process-level tests, driven by one command per line on stdin; each
// command answers one line ("ok" or a value) on stdout.
//
//   interval SECONDS          re-arms the periodic store timer
//   authorize BUNDLE_ID N     setClientAuthorization with status N
//   purpose BUNDLE_ID TEXT    changes the entry without writing the store
//   result BUNDLE_ID          prints the effective registration result
//   wait SECONDS              runs the main run loop (the store timer fires there)
//   shutdown                  the daemon's last write, then exit
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/runloop/RunLoop.h"

int main() {
  registerClientManagerServiceClasses();
  if (!GXServiceVendor::ensureServiceIsRunning("GXClientManager")) return 1;
  std::shared_ptr<GXSilo> silo = GXClientManagerAdapter::getSilo();
  GXClientManager* manager = nullptr;
  silo->sync([&] { manager = GXClientManager::instanceForSilo(silo); });
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    if (command == "interval") {
      double seconds = 0;
      in >> seconds;
      silo->sync([&] {
        GXMutexGuard guard(manager->mutex());
        manager->setStoreInterval(seconds);
      });
    } else if (command == "authorize") {
      std::string id;
      int status = 0;
      in >> id >> status;
      silo->sync([&] { manager->setClientAuthorization(GXClientManager_Type::Name("", id, ""), status, nullptr); });
    } else if (command == "purpose") {
      std::string id;
      std::string text;
      in >> id;
      std::getline(in >> std::ws, text);
      silo->sync([&] { manager->setClientPurpose(GXClientManager_Type::Name("", id, ""), text.c_str()); });
    } else if (command == "result") {
      std::string id;
      in >> id;
      int32_t result = -1;
      silo->sync([&] { result = manager->getClientEffectiveRegistrationResult(GXClientManager_Type::Name("", id, "")); });
      answer = std::to_string(result);
    } else if (command == "wait") {
      double seconds = 0;
      in >> seconds;
      plat::RunLoop::main().runFor(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    } else if (command == "shutdown") {
      GXClientManager::shutdownInstance();
      std::cout << "ok" << std::endl;
      return 0;
    } else {
      answer = "unknown command";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
