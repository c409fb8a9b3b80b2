// BWControlCommands: what the application adds to its control socket
// (platform/app serves "status", "event" and "quit"). The status gains
// the application group's shared folders and the network as BWReachability
// sees it.
#pragma once

namespace plat::app {
class Application;
}

class BWControlCommands {
 public:
  // Main thread, before the application launches.
  static void install(plat::app::Application& app);
};
