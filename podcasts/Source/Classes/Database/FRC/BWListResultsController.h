// BWListResultsController: the results controller over a plain list that its
// owner replaces whole (setObjects); each replacement reaches the delegate as
// the change generator's changes, bracketed by will-change and did-change,
// while the controller still answers from the previous list. The first list,
// and an absent one, send only the bracket.
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWListResultsController : public BWResultsController, public BWResultsChangeGeneratorDelegate {
 public:
  BWListResultsController();

  void setObjects(std::optional<std::vector<BWResultsObject>> objects);
  const std::optional<std::vector<BWResultsObject>>& objects() const { return objects_; }

  // The row of the index path, in any section; absent beyond the rows.
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const override;
  // (first equal row, 0), the row kNotFound when there is none: never absent.
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const override;
  uint64_t numberOfObjectsInSection(uint64_t section) const override;
  std::optional<std::vector<BWResultsObject>> allObjects() const override { return objects_; }
  virtual uint64_t startingIndexForDisplay() const { return 0; }

  void generatorDidChangeObject(BWResultsChangeGenerator& generator, const BWResultsObject& object,
                                std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                std::optional<BWIndexPath> newIndexPath) override;

 private:
  std::optional<std::vector<BWResultsObject>> objects_;
  BWResultsChangeGenerator changeGenerator_;
};
