/*
 * Owns a fetch request and the platform controller that runs it, answers row questions from that
 * controller's fetched objects and relays its callbacks to its own delegate. The request can be
 * edited at any time, but the rows come from the current frc_ until reloadData drops it and
 * initializeFrc builds another.
 */
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/FRC/BWPropertyFetchedResultsController.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using namespace plat::objectgraph;

BWGraphstoreResultsController::BWGraphstoreResultsController(FetchRequest request, PropertyKeys propertyKeys)
    : request_(std::move(request)), propertyKeys_(std::move(propertyKeys)) {}

// Detaches from the platform controller. Null skips the branch with shared_from_this, which would
// throw here, as no shared owner is left during destruction.
BWGraphstoreResultsController::~BWGraphstoreResultsController() { setFrc(nullptr); }

void BWGraphstoreResultsController::setFrc(std::shared_ptr<FetchedResultsController> frc) {
  if (frc_) frc_->setDelegate(nullptr);
  frc_ = std::move(frc);
  if (frc_) {
    std::shared_ptr<FetchedResultsControllerDelegate> self =
        std::static_pointer_cast<BWGraphstoreResultsController>(shared_from_this());
    frc_->setDelegate(self);
  }
}

void BWGraphstoreResultsController::setSortDescriptors(std::optional<std::vector<SortDescriptor>> sortDescriptors) {
  // No descriptors and an empty list come to the same thing: a request without a sort order.
  request_.sortDescriptors = sortDescriptors ? std::move(*sortDescriptors) : std::vector<SortDescriptor>{};
}

void BWGraphstoreResultsController::initializeFrc() {
  // While a fetch stands this does nothing, which is why reloadData clears frc_ before calling it.
  if (frc_) return;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  std::shared_ptr<FetchedResultsController> frc;
  // An empty key list counts as no keys and gets the plain controller.
  if (propertyKeys_ && !propertyKeys_->empty()) {
    auto watching = BWPropertyFetchedResultsController::create(request_, ctx);
    watching->setPropertyKeys(*propertyKeys_);
    frc = watching;
  } else {
    frc = FetchedResultsController::create(request_, ctx);
  }
  // shared_from_this needs a shared owner, so this cannot run in the constructor; create makes the
  // object first and then calls initializeFrc.
  std::shared_ptr<FetchedResultsControllerDelegate> self =
      std::static_pointer_cast<BWGraphstoreResultsController>(shared_from_this());
  frc->setDelegate(self);
  plat::Status status;
  // Waits for the fetch, so status, captured by reference, is set before it is read.
  ctx->performAndWait([&] { status = frc->performFetch(); });
  if (!status.ok()) {
    ErrorBWAdditions::logAndThrow(BWError::fromStatus(status), true);
    return;
  }
  // Stored only after a good fetch: a failed one leaves frc_ null and the controller with no
  // fetched objects. didFetch comes after this, as an override that counts the fetched objects
  // needs frc_ in place.
  frc_ = std::move(frc);
  didFetch();
}

void BWGraphstoreResultsController::reloadData() {
  // Dropped as it stands: its delegate is left as it is.
  frc_.reset();
  initializeFrc();
}

std::vector<BWResultsObject> BWGraphstoreResultsController::fetchedObjects() const {
  std::vector<BWResultsObject> out;
  if (!frc_) return out;
  out.reserve(frc_->fetchedObjects().size());
  for (const auto& o : frc_->fetchedObjects()) out.emplace_back(o);
  return out;
}

std::vector<BWResultsObject> BWGraphstoreResultsController::extraObjects(uint64_t count) {
  std::vector<BWResultsObject> out;
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i) out.push_back(BWResultsObject::placeholder());
  return out;
}

BWResultsObject BWGraphstoreResultsController::objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const {
  if (!indexPath) return {};
  // The count is of fetched objects, not of numberOfObjects, which a subclass may override, and it
  // is 0 without an frc_. With 2 fetched, (0, 1) gives an object, while (0, 2) and (1, 0) are
  // logged and give an empty one.
  size_t count = numberOfFetchedObjects();
  if (indexPath->section == 0 && indexPath->row < count) return BWResultsObject(frc_->fetchedObjects()[indexPath->row]);
  // Appended piece by piece: GCC 12 misreads a chain of additions at -O3.
  std::string path("(");
  path.append(std::to_string(indexPath->section)).append(", ").append(std::to_string(indexPath->row)).append(")");
  RW_LOG("Unable to retrieve object for index path %@ with total number of objects %ld", path, static_cast<int64_t>(count));
  return {};
}

std::optional<BWIndexPath> BWGraphstoreResultsController::indexPathForObject(const BWResultsObject& object) const {
  // Placeholders have no managed object and so no index path here.
  if (!frc_ || !object.managedObject()) return std::nullopt;
  return frc_->indexPathForObject(object.managedObject());
}

// The section is ignored, so section 3 gets the full count too. The call is virtual, so a subclass
// that overrides numberOfObjects changes both answers.
uint64_t BWGraphstoreResultsController::numberOfObjectsInSection(uint64_t) const { return numberOfObjects(); }

std::optional<std::vector<BWResultsObject>> BWGraphstoreResultsController::allObjects() const { return fetchedObjects(); }

uint64_t BWGraphstoreResultsController::numberOfObjects() const { return numberOfFetchedObjects(); }

void BWGraphstoreResultsController::controllerWillChangeContent(FetchedResultsController&) { sendWillChange(); }

void BWGraphstoreResultsController::controllerDidChangeObject(FetchedResultsController&, const ObjectRef& object,
                                                              std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                                              std::optional<BWIndexPath> newIndexPath) {
  sendChange(BWResultsObject(object), indexPath, type, newIndexPath);
}

void BWGraphstoreResultsController::controllerDidChangeContent(FetchedResultsController&) { sendDidChange(); }
