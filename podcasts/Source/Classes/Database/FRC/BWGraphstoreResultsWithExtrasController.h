// BWGraphstoreResultsWithExtrasController: the fetched rows followed by a
// fixed number of extra placeholder rows, shown only while the fetch has
// results. When the fetch becomes non-empty the batch gains an insert per
// extra row (after the results) and an update per result; when it becomes
// empty, a delete per extra row where the extras stood.
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"

class BWGraphstoreResultsWithExtrasController : public BWGraphstoreResultsController, public BWResultsChangeGeneratorDelegate {
 public:
  using BWGraphstoreResultsController::BWGraphstoreResultsController;

  uint64_t numberOfExtraObjects() const { return numberOfExtraObjects_; }
  void setNumberOfExtraObjects(uint64_t n) { numberOfExtraObjects_ = n; }
  uint64_t numberOfResults() const { return numberOfResults_; }

  std::optional<std::vector<BWResultsObject>> allObjects() const override;
  uint64_t numberOfObjects() const override;

  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) override;
  void generatorDidChangeObject(BWResultsChangeGenerator& generator, const BWResultsObject& object,
                                std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                std::optional<BWIndexPath> newIndexPath) override;

 protected:
  void didFetch() override { numberOfResults_ = numberOfFetchedObjects(); }

 private:
  bool hasResults() const { return numberOfResults_ != 0; }
  BWResultsChangeGenerator& changeGenerator();

  uint64_t numberOfExtraObjects_ = 0;
  uint64_t numberOfResults_ = 0;
  std::unique_ptr<BWResultsChangeGenerator> changeGenerator_;
};
