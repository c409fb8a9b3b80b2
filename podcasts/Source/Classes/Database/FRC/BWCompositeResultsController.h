// BWCompositeResultsController: several results controllers as the sections
// of one: child i is section i. It is every child's delegate and passes their
// batches on with the child as the sender and the rows moved into the
// child's section (a child listed twice reports in its first section); a
// change from a controller that is not a child is logged and dropped.
// Make it with controllerWithControllers (it needs to be shared to be a
// delegate).
#pragma once

#include <memory>
#include <vector>

#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWCompositeResultsController : public BWResultsController, public BWResultsControllerDelegate {
 public:
  using Children = std::vector<std::shared_ptr<BWResultsController>>;
  static std::shared_ptr<BWCompositeResultsController> controllerWithControllers(Children controllers);

  const Children& controllers() const { return controllers_; }
  std::shared_ptr<BWResultsController> controllerAtIndex(uint64_t index) const;
  uint64_t indexOfController(const BWResultsController* controller) const;

  void reloadData() override;
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const override;
  uint64_t numberOfObjectsInSection(uint64_t section) const override;
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const override;
  // nullopt (not an empty list) when no child has the object.
  std::optional<std::vector<BWIndexPath>> indexPathsForObject(const BWResultsObject& object) const;
  std::optional<std::vector<BWResultsObject>> allObjects() const override;
  bool hasObjects() const override;

  void controllerWillChangeContent(BWResultsController& controller) override;
  void controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                 std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                 std::optional<BWIndexPath> newIndexPath) override;
  void controllerDidChangeContent(BWResultsController& controller) override;

  void setControllers(Children controllers);

 private:
  Children controllers_;
};
