/*
 * Turns each finished batch of changes into one results() call per handler, so each handler gets
 * its own copy of the list.
 */
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"

std::string BWAllPropertyChangesQueryObserver::addResultsChangedHandler(Handler handler) {
  return addHandler(std::make_shared<const Handler>(std::move(handler)));
}

void BWAllPropertyChangesQueryObserver::controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) {
  if (stillObserved(frc)) notifyObservers();
}

void BWAllPropertyChangesQueryObserver::notifyObservers() {
  if (inCallback_) return;
  inCallback_ = true;
  // Clears the flag on every way out, a throwing handler included; left set, it would silence all
  // later changes.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inCallback_};
  for (const auto& [token, handler] : handlers()) results(*std::static_pointer_cast<const Handler>(handler));
}
