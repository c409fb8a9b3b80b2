/*
 * Keeps the extra rows in step with the fetch. The count stored at the last fetch or batch is
 * compared with the live one, and a flip between empty and non-empty runs the generator, whose
 * changes come back through generatorDidChangeObject before the batch closes.
 */
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsWithExtrasController.h"

BWResultsChangeGenerator& BWGraphstoreResultsWithExtrasController::changeGenerator() {
  if (!changeGenerator_) changeGenerator_ = std::make_unique<BWResultsChangeGenerator>(this);
  return *changeGenerator_;
}

std::optional<std::vector<BWResultsObject>> BWGraphstoreResultsWithExtrasController::allObjects() const {
  std::vector<BWResultsObject> out = fetchedObjects();
  if (!out.empty() && numberOfExtraObjects_ > 0) {
    auto extras = extraObjects(numberOfExtraObjects_);
    out.insert(out.end(), extras.begin(), extras.end());
  }
  return out;
}

// Follows the same rule as allObjects: 3 fetched rows with 2 extras give 5, no fetched rows give
// 0.
uint64_t BWGraphstoreResultsWithExtrasController::numberOfObjects() const {
  size_t n = numberOfFetchedObjects();
  return n == 0 ? 0 : n + numberOfExtraObjects_;
}

void BWGraphstoreResultsWithExtrasController::controllerDidChangeContent(plat::objectgraph::FetchedResultsController&) {
  size_t count = numberOfFetchedObjects();
  // hasResults still speaks of the rows before this batch, because numberOfResults_ is updated
  // further down.
  if ((count != 0) != hasResults()) {
    std::vector<BWResultsObject> extras = extraObjects(numberOfExtraObjects_);
    std::vector<BWResultsObject> fetched = fetchedObjects();
    std::vector<BWResultsObject> withExtras = fetched;
    withExtras.insert(withExtras.end(), extras.begin(), extras.end());
    if (count != 0) changeGenerator().generateChangesForExistingObjects(fetched, withExtras, 0);
    else changeGenerator().generateChangesForExistingObjects(withExtras, fetched, 0);
  }
  // Before did-change: a batch the delegate starts from there comes nested
  // and starts from these rows.
  numberOfResults_ = count;
  sendDidChange();
}

// When the fetch empties, the generator compares the extras alone with nothing, so its deletes
// count from 0. With 3 old results and 2 extras, rows 0 and 1 become 3 and 4, which needs
// numberOfResults_ to hold the old count still.
void BWGraphstoreResultsWithExtrasController::generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject& object,
                                                                       std::optional<BWIndexPath> indexPath,
                                                                       BWResultsChangeType type,
                                                                       std::optional<BWIndexPath> newIndexPath) {
  // Extras that go were after the old results.
  if (type == BWResultsChangeType::kDelete && indexPath && hasResults()) indexPath->row += numberOfResults_;
  sendChange(object, indexPath, type, newIndexPath);
}
