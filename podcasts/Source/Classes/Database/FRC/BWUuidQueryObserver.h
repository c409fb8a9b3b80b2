// BWUuidQueryObserver: tells its handlers which uuids left and entered the
// results since the last notification. The first notification (at
// startObserving) always calls them, with no left set and every uuid
// entered; later ones only when something left or entered or the order
// changed (a pure reordering gives two empty sets).
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWBaseQueryObserver.h"

class BWUuidQueryObserver : public BWBaseQueryObserver {
 public:
  using Handler = std::function<void(const std::optional<std::set<std::string>>& left, const std::set<std::string>& entered)>;
  std::string addResultsChangedHandler(Handler handler);

  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) override;
  const std::optional<std::set<std::string>>& uuidSet() const { return uuidSet_; }
  const std::optional<std::vector<std::string>>& uuidOrder() const { return uuidOrder_; }

 protected:
  void notifyObservers() override;

 private:
  std::optional<std::set<std::string>> uuidSet_;
  std::optional<std::vector<std::string>> uuidOrder_;
};
