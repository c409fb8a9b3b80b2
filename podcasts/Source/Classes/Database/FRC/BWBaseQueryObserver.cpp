/*
 * Wraps one fetched-results controller and reaches it through performAndWait on its context, so a
 * caller on another thread blocks until the queue has done the work. create leads to
 * initWithFetchRequest; startObserving then fetches and calls the subclass's notifyObservers.
 * results() is the common read path, and fetched_ decides there between no list at all and a list
 * that may be empty.
 */
#include "podcasts/Source/Classes/Database/FRC/BWBaseQueryObserver.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWObjectRetainer.h"

using namespace plat::objectgraph;

// Runs after construction because shared_from_this needs a shared_ptr that already owns the
// observer; called from the constructor it would throw.
void BWBaseQueryObserver::initWithFetchRequest(FetchRequest request) {
  context_ = BWLibrary::sharedInstance().mainOrPrivateContext();
  frc_ = FetchedResultsController::create(std::move(request), context_);
  frc_->setDelegate(std::static_pointer_cast<FetchedResultsControllerDelegate>(shared_from_this()));
}

BWBaseQueryObserver::~BWBaseQueryObserver() {
  if (frc_) frc_->setDelegate(nullptr);
}

void BWBaseQueryObserver::startObserving() {
  if (!frc_) return;
  // The outcome is carried out of the block, so a failure is raised on the calling thread and not
  // on the context's queue.
  plat::Status status;
  context_->performAndWait([&] {
    status = frc_->performFetch();
    // On the context's queue, where results() reads it: the fetch makes the
    // controller live, and its first batch may come before this call returns.
    if (status.ok()) fetched_ = true;
  });
  if (!status.ok()) {
    ErrorBWAdditions::logAndThrow(BWError::fromStatus(status), true);
    return;
  }
  isObserving_ = true;
  context_->performAndWait([&] { notifyObservers(); });
}

void BWBaseQueryObserver::setPredicate(PredicateRef predicate) {
  if (!frc_) return;
  context_->performAndWait([&] { frc_->setPredicate(std::move(predicate)); });
  if (isObserving_) startObserving();
}

void BWBaseQueryObserver::results(const std::function<void(const std::optional<Objects>&)>& block) const {
  if (!frc_) {
    block(std::nullopt);
    return;
  }
  context_->performAndWait([&] {
    if (!fetched_) block(std::nullopt);
    else block(Objects(frc_->fetchedObjects()));
  });
}

// The set can be filled by reference because results() returns only after its block has run.
// Before the first successful fetch it comes back empty.
std::set<std::string> BWBaseQueryObserver::uuids() const {
  std::set<std::string> out;
  results([&](const std::optional<Objects>& objects) {
    if (!objects) return;
    for (const auto& o : *objects) out.insert(o->stringValue("uuid"));
  });
  return out;
}

std::string BWBaseQueryObserver::addHandler(std::shared_ptr<const void> handler) {
  std::string token = StringRWAdditions::UUID();
  std::lock_guard lock(handlersMutex_);
  handlers_[token] = std::move(handler);
  return token;
}

void BWBaseQueryObserver::removeResultsChangedHandler(const std::string& token) {
  std::lock_guard lock(handlersMutex_);
  handlers_.erase(token);
}

std::map<std::string, std::shared_ptr<const void>> BWBaseQueryObserver::handlers() const {
  // Returning a copy lets a handler add or remove handlers while the caller walks the map; the
  // change shows in the next copy.
  std::lock_guard lock(handlersMutex_);
  return handlers_;
}

size_t BWBaseQueryObserver::handlerCount() const {
  std::lock_guard lock(handlersMutex_);
  return handlers_.size();
}

void BWBaseQueryObserver::cleanup() {
  if (!frc_) return;
  auto frc = frc_;
  // On the context's queue, so no batch is half told when it lets go.
  context_->performAndWait([&] {
    // Without a delegate, stillObserved() is false for this controller, so a late batch is dropped
    // there as well.
    frc->setDelegate(nullptr);
    frc->stopObserving();
  });
  BWObjectRetainer::sharedInstance().retainObjectForDuration(frc, 5.0);
}
