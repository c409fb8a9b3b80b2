/*
 * Compares the live fetch count with a remembered flag, hasResults_, at the end of each fetch
 * batch. Only a flip between empty and non-empty becomes row changes: the change generator diffs
 * the placeholder list against an empty one and reports back here, and the controller sends the
 * result on between its own will-change and did-change.
 */
#include "podcasts/Source/Classes/Database/FRC/BWConditionalNullResultsController.h"

BWResultsChangeGenerator& BWConditionalNullResultsController::changeGenerator() {
  if (!changeGenerator_) changeGenerator_ = std::make_unique<BWResultsChangeGenerator>(this);
  return *changeGenerator_;
}

std::optional<std::vector<BWResultsObject>> BWConditionalNullResultsController::allObjects() const {
  if (numberOfFetchedObjects() != 0) return std::vector<BWResultsObject>{};
  return extraObjects(numberOfPlaceholderObjects_);
}

uint64_t BWConditionalNullResultsController::numberOfObjects() const {
  return numberOfFetchedObjects() != 0 ? 0 : numberOfPlaceholderObjects_;
}

// Dropped on purpose: these index paths count fetched objects, which are not rows here.
void BWConditionalNullResultsController::controllerDidChangeObject(plat::objectgraph::FetchedResultsController&,
                                                                   const plat::objectgraph::ObjectRef&, std::optional<BWIndexPath>,
                                                                   BWResultsChangeType, std::optional<BWIndexPath>) {}

void BWConditionalNullResultsController::controllerDidChangeContent(plat::objectgraph::FetchedResultsController&) {
  bool now = numberOfFetchedObjects() != 0;
  // With 2 placeholders, a fetch going from 0 to 3 objects diffs two rows against none and deletes
  // both; going on from 3 to 5 leaves the flag equal and sends no row changes.
  if (now != hasResults_) {
    std::vector<BWResultsObject> none;
    if (now) changeGenerator().generateChangesForExistingObjects(extraObjects(numberOfPlaceholderObjects_), none, 0);
    else changeGenerator().generateChangesForExistingObjects(none, extraObjects(numberOfPlaceholderObjects_), 0);
  }
  // Before did-change, as a nested batch starts from these rows.
  hasResults_ = now;
  sendDidChange();
}

void BWConditionalNullResultsController::generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject& object,
                                                                  std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                                                  std::optional<BWIndexPath> newIndexPath) {
  sendChange(object, indexPath, type, newIndexPath);
}
