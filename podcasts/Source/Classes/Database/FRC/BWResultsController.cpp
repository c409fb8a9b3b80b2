#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

BWResultsObject BWResultsController::objectAtIndexPath(const std::optional<BWIndexPath>&) const { return {}; }

std::optional<BWIndexPath> BWResultsController::indexPathForObject(const BWResultsObject&) const { return std::nullopt; }

uint64_t BWResultsController::numberOfObjectsInSection(uint64_t) const { return 0; }

std::optional<std::vector<BWResultsObject>> BWResultsController::allObjects() const { return std::nullopt; }

uint64_t BWResultsController::indexOfObject(const BWResultsObject& object) const {
  auto path = indexPathForObject(object);
  return path ? path->row : kNotFound;
}

BWResultsObject BWResultsController::objectAtIndex(uint64_t index) const { return objectAtIndexPath(BWIndexPath{0, index}); }

uint64_t BWResultsController::numberOfObjects() const {
  auto all = allObjects();
  return all ? all->size() : 0;
}

bool BWResultsController::hasObjects() const { return numberOfObjects() != 0; }

std::string BWResultsController::description() const {
  auto all = allObjects();
  auto t = title();
  return "Section: " + (t ? *t : std::string("(null)")) + " (" + std::to_string(all ? all->size() : 0) + ")";
}

void BWResultsController::sendWillChange() {
  if (auto d = delegate()) d->controllerWillChangeContent(*this);
}

void BWResultsController::sendChange(const BWResultsObject& object, std::optional<BWIndexPath> at, BWResultsChangeType type,
                                     std::optional<BWIndexPath> to) {
  if (auto d = delegate()) d->controllerDidChangeObject(*this, object, at, type, to);
}

void BWResultsController::sendDidChange() {
  if (auto d = delegate()) d->controllerDidChangeContent(*this);
}
