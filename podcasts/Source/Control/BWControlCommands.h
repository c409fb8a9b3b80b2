// BWControlCommands: what the application adds to its control socket
// (platform/app serves "status", "event" and "quit"). The status gains
// the application group's shared folders and the network as BWReachability
// sees it; the commands "library [PODCAST-UUID]" (the podcasts, or one
// podcast's episodes), "mark-played EPISODE-UUID", "mark-saved EPISODE-UUID"
// and "delete-podcast PODCAST-UUID" go through the library's facade;
// "unplayed" shows the Unplayed tab's dated sections that have episodes and
// "search TEXT" the podcasts and episodes the library's text search finds.
#pragma once

#include <functional>
#include <string>

#include "platform/app/ControlServer.h"
#include "platform/objectgraph/ObjectContext.h"

namespace plat::app {
class Application;
}

class BWControlCommands {
 public:
  // False (and the error replied) while the migration delegate holds the
  // library: no command may open the store then.
  static bool libraryReady(const plat::app::ControlServer::Reply& reply);
  // The one non-empty text argument of a command into `out`; false (and
  // `usage` replied) otherwise.
  static bool uuidArgument(const plat::ValueRef& args, const char* usage, std::string& out,
                           const plat::app::ControlServer::Reply& reply);
  // Runs `read` on the context's queue and raises again what it raised
  // there (a context's block only logs it): a read that failed is the
  // command's failure, not "nothing there". Inside a command handler only.
  static void readLibrary(plat::objectgraph::ObjectContext& ctx, const std::function<void()>& read);
  // Main thread, before the application launches.
  static void install(plat::app::Application& app);
  // Of those, the commands that read and change the library alone ("library",
  // "unplayed", "search", "mark-played", "mark-saved", "delete-podcast"):
  // they start no feed transfer and no player. Part of install().
  static void installLibraryCommands();
};
