/*
 * Joins several results controllers into one, where a child's position in the list is its section
 * and its own rows keep their numbers. Lookups go down by section to the child. Changes come up
 * through the delegate calls, which put the child's position into the index paths before passing
 * them on. The composite stores no rows, so each answer reflects what the children hold at that
 * moment.
 */
#include "podcasts/Source/Classes/Database/FRC/BWCompositeResultsController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

// The children are set after make_shared and not in a constructor, because setControllers calls
// shared_from_this, which needs an owning shared_ptr.
std::shared_ptr<BWCompositeResultsController> BWCompositeResultsController::controllerWithControllers(Children controllers) {
  auto composite = std::make_shared<BWCompositeResultsController>();
  composite->setControllers(std::move(controllers));
  return composite;
}

void BWCompositeResultsController::setControllers(Children controllers) {
  // An equal list, meaning the same pointers in the same order, leaves the delegates untouched.
  if (controllers == controllers_) return;
  // Old children are released before the new ones are attached. In the other order, a child found
  // in both lists would end up without a delegate.
  for (const auto& old : controllers_)
    if (old) old->setDelegate(std::weak_ptr<BWResultsControllerDelegate>());
  std::shared_ptr<BWResultsControllerDelegate> self =
      std::static_pointer_cast<BWCompositeResultsController>(shared_from_this());
  for (const auto& child : controllers)
    if (child) child->setDelegate(self);
  controllers_ = std::move(controllers);
}

std::shared_ptr<BWResultsController> BWCompositeResultsController::controllerAtIndex(uint64_t index) const {
  return index < controllers_.size() ? controllers_[index] : nullptr;
}

// Compares addresses, not contents, and gives the first position if a controller is listed twice.
uint64_t BWCompositeResultsController::indexOfController(const BWResultsController* controller) const {
  for (size_t i = 0; i < controllers_.size(); ++i)
    if (controllers_[i].get() == controller) return i;
  return kNotFound;
}

void BWCompositeResultsController::reloadData() {
  for (const auto& child : controllers_)
    if (child) child->reloadData();
}

// The section picks the child and only the row is passed on. With two children, {1, 3} asks the
// second for its row 3, while section 2 gives an empty object.
BWResultsObject BWCompositeResultsController::objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const {
  if (!indexPath) return {};
  auto child = controllerAtIndex(indexPath->section);
  return child ? child->objectAtIndex(indexPath->row) : BWResultsObject();
}

uint64_t BWCompositeResultsController::numberOfObjectsInSection(uint64_t section) const {
  auto child = controllerAtIndex(section);
  return child ? child->numberOfObjects() : 0;
}

// Children are asked in section order and the first that knows the object decides;
// indexPathsForObject gives the path in every child that has it.
std::optional<BWIndexPath> BWCompositeResultsController::indexPathForObject(const BWResultsObject& object) const {
  for (size_t i = 0; i < controllers_.size(); ++i) {
    uint64_t row = controllers_[i]->indexOfObject(object);
    if (row != kNotFound) return BWIndexPath{i, row};
  }
  return std::nullopt;
}

std::optional<std::vector<BWIndexPath>> BWCompositeResultsController::indexPathsForObject(const BWResultsObject& object) const {
  std::vector<BWIndexPath> out;
  for (size_t i = 0; i < controllers_.size(); ++i) {
    uint64_t row = controllers_[i]->indexOfObject(object);
    if (row != kNotFound) out.push_back(BWIndexPath{i, row});
  }
  // No match is reported as nullopt, so a returned list has at least one path.
  if (out.empty()) return std::nullopt;
  return out;
}

// Joins the rows in section order. A child that returns no list adds nothing, and the result is an
// empty vector, not nullopt, when there are no rows.
std::optional<std::vector<BWResultsObject>> BWCompositeResultsController::allObjects() const {
  std::vector<BWResultsObject> out;
  for (const auto& child : controllers_) {
    auto objects = child->allObjects();
    if (objects) out.insert(out.end(), objects->begin(), objects->end());
  }
  return out;
}

bool BWCompositeResultsController::hasObjects() const {
  for (const auto& child : controllers_)
    if (child->hasObjects()) return true;
  return false;
}

// The delegate is handed the child that changed, not this composite, here and in the two calls
// below.
void BWCompositeResultsController::controllerWillChangeContent(BWResultsController& controller) {
  if (auto d = delegate()) d->controllerWillChangeContent(controller);
}

void BWCompositeResultsController::controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                                             std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                                             std::optional<BWIndexPath> newIndexPath) {
  uint64_t section = indexOfController(&controller);
  // A sender that is not among the children has no section to report, so its change is logged and
  // goes no further.
  if (section == kNotFound) {
    RW_LOG("Observed change for object %@ in section %@ but can't find the section index", object.description(),
           controller.description());
    return;
  }
  // Whatever section the child gave is overwritten, and the row stays. An insert at {0, 4} from
  // the third child goes out as {2, 4}. Either path may be absent, so each is handled on its own;
  // when both are present they get the same section.
  if (indexPath) indexPath->section = section;
  if (newIndexPath) newIndexPath->section = section;
  if (auto d = delegate()) d->controllerDidChangeObject(controller, object, indexPath, type, newIndexPath);
}

void BWCompositeResultsController::controllerDidChangeContent(BWResultsController& controller) {
  if (auto d = delegate()) d->controllerDidChangeContent(controller);
}
