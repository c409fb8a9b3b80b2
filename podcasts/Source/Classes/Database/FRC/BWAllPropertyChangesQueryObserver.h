// BWAllPropertyChangesQueryObserver: hands its handlers the whole current
// result list after every change of the results (and once at
// startObserving). A change that a handler causes while the handlers run
// does not call them again.
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWBaseQueryObserver.h"

class BWAllPropertyChangesQueryObserver : public BWBaseQueryObserver {
 public:
  using Handler = std::function<void(const std::optional<Objects>& results)>;
  std::string addResultsChangedHandler(Handler handler);

  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) override;

 protected:
  void notifyObservers() override;

 private:
  bool inCallback_ = false;
};
