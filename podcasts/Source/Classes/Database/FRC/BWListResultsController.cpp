/*
 * Holds one optional list and turns each replacement into a delegate batch: the generator compares
 * old with new and calls back generatorDidChangeObject, which passes the change on unaltered.
 */
#include "podcasts/Source/Classes/Database/FRC/BWListResultsController.h"

#include <algorithm>

BWListResultsController::BWListResultsController() : changeGenerator_(this) {}

void BWListResultsController::setObjects(std::optional<std::vector<BWResultsObject>> objects) {
  sendWillChange();
  changeGenerator_.generateChangesForExistingObjects(objects_, objects, 0);
  // Stored after the generator has run, so a delegate that reads rows during the changes gets the
  // old ones, and from did-change on the new ones.
  objects_ = std::move(objects);
  sendDidChange();
}

BWResultsObject BWListResultsController::objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const {
  // An absent path, an absent list and a row past the end all give the empty object.
  if (!indexPath || !objects_ || indexPath->row >= objects_->size()) return {};
  return (*objects_)[indexPath->row];
}

std::optional<BWIndexPath> BWListResultsController::indexPathForObject(const BWResultsObject& object) const {
  if (objects_) {
    auto it = std::find(objects_->begin(), objects_->end(), object);
    if (it != objects_->end()) return BWIndexPath{0, static_cast<size_t>(it - objects_->begin())};
  }
  return BWIndexPath{0, kNotFound};
}

uint64_t BWListResultsController::numberOfObjectsInSection(uint64_t) const { return objects_ ? objects_->size() : 0; }

void BWListResultsController::generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject& object,
                                                       std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                                       std::optional<BWIndexPath> newIndexPath) {
  sendChange(object, indexPath, type, newIndexPath);
}
