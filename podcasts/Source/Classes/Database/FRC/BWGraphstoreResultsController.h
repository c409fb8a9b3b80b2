// BWGraphstoreResultsController: the results controller over one fetch of
// the library, kept live on the library's main-queue context: a platform
// fetched-results controller (a BWPropertyFetchedResultsController when
// property keys are given) whose batches are passed on unchanged, with this
// controller as the sender. One section. A failed fetch is logged and raised
// (BWLibraryException). Main thread only.
//
// Make one with create<T>(...): the fetch runs then. setPredicate and
// setSortDescriptors take effect at the next reloadData, which fetches anew
// and sends no change messages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchRequest.h"
#include "platform/objectgraph/FetchedResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWGraphstoreResultsController : public BWResultsController,
                                      public plat::objectgraph::FetchedResultsControllerDelegate {
 public:
  using FetchRequest = plat::objectgraph::FetchRequest;
  using PropertyKeys = std::optional<std::vector<std::string>>;

  template <typename T = BWGraphstoreResultsController>
  static std::shared_ptr<T> create(const std::string& entityName, plat::objectgraph::PredicateRef predicate,
                                   std::optional<std::vector<plat::objectgraph::SortDescriptor>> sortDescriptors,
                                   PropertyKeys propertyKeys = std::nullopt) {
    FetchRequest request(entityName);
    request.predicate = std::move(predicate);
    request.sortDescriptors = sortDescriptors ? std::move(*sortDescriptors) : std::vector<plat::objectgraph::SortDescriptor>{};
    return create<T>(std::move(request), std::move(propertyKeys));
  }
  template <typename T = BWGraphstoreResultsController>
  static std::shared_ptr<T> create(FetchRequest request, PropertyKeys propertyKeys = std::nullopt) {
    auto controller = std::make_shared<T>(std::move(request), std::move(propertyKeys));
    controller->initializeFrc();
    return controller;
  }

  BWGraphstoreResultsController(FetchRequest request, PropertyKeys propertyKeys);
  ~BWGraphstoreResultsController() override;

  const FetchRequest& fetchRequest() const { return request_; }
  const PropertyKeys& propertyKeys() const { return propertyKeys_; }
  plat::objectgraph::PredicateRef predicate() const { return request_.predicate; }
  void setPredicate(plat::objectgraph::PredicateRef predicate) { request_.predicate = std::move(predicate); }
  const std::vector<plat::objectgraph::SortDescriptor>& sortDescriptors() const { return request_.sortDescriptors; }
  void setSortDescriptors(std::optional<std::vector<plat::objectgraph::SortDescriptor>> sortDescriptors);
  const std::shared_ptr<plat::objectgraph::FetchedResultsController>& frc() const { return frc_; }

  void reloadData() override;
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const override;
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const override;
  uint64_t numberOfObjectsInSection(uint64_t section) const override;
  std::optional<std::vector<BWResultsObject>> allObjects() const override;
  uint64_t numberOfObjects() const override;

  void controllerWillChangeContent(plat::objectgraph::FetchedResultsController& frc) override;
  void controllerDidChangeObject(plat::objectgraph::FetchedResultsController& frc, const plat::objectgraph::ObjectRef& object,
                                 std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                 std::optional<BWIndexPath> newIndexPath) override;
  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) override;

  void initializeFrc();

 protected:
  // After every fetch.
  virtual void didFetch() {}
  size_t numberOfFetchedObjects() const { return frc_ ? frc_->fetchedObjects().size() : 0; }
  std::vector<BWResultsObject> fetchedObjects() const;
  // Fresh placeholders.
  static std::vector<BWResultsObject> extraObjects(uint64_t count);

 private:
  void setFrc(std::shared_ptr<plat::objectgraph::FetchedResultsController> frc);

  FetchRequest request_;
  PropertyKeys propertyKeys_;
  std::shared_ptr<plat::objectgraph::FetchedResultsController> frc_;
};
