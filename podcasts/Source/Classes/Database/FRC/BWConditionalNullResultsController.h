// BWConditionalNullResultsController: placeholder rows shown only while its
// fetch is empty; the fetched objects are never its rows. Every batch of the
// fetch passes as will-change and did-change without its object changes; the
// batch in which the fetch becomes non-empty deletes the placeholders, the
// one in which it becomes empty inserts them.
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"

class BWConditionalNullResultsController : public BWGraphstoreResultsController, public BWResultsChangeGeneratorDelegate {
 public:
  using BWGraphstoreResultsController::BWGraphstoreResultsController;

  uint64_t numberOfPlaceholderObjects() const { return numberOfPlaceholderObjects_; }
  void setNumberOfPlaceholderObjects(uint64_t n) { numberOfPlaceholderObjects_ = n; }
  bool hasResults() const { return hasResults_; }

  std::optional<std::vector<BWResultsObject>> allObjects() const override;
  uint64_t numberOfObjects() const override;

  void controllerDidChangeObject(plat::objectgraph::FetchedResultsController& frc, const plat::objectgraph::ObjectRef& object,
                                 std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                 std::optional<BWIndexPath> newIndexPath) override;
  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) override;
  void generatorDidChangeObject(BWResultsChangeGenerator& generator, const BWResultsObject& object,
                                std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                std::optional<BWIndexPath> newIndexPath) override;

 protected:
  void didFetch() override { hasResults_ = numberOfFetchedObjects() != 0; }

 private:
  BWResultsChangeGenerator& changeGenerator();

  uint64_t numberOfPlaceholderObjects_ = 0;
  bool hasResults_ = false;
  std::unique_ptr<BWResultsChangeGenerator> changeGenerator_;
};
