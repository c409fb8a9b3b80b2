// BWBaseQueryObserver: one library fetch kept live, with handlers called when
// its results change (the subclasses decide what a handler receives; the base
// calls none).
//
// The fetched-results controller lives in the context the library gives the
// creating thread (mainOrPrivateContext: the main-queue context on the main
// thread, else the background context); its batches, and so the handlers,
// arrive on that context's queue. startObserving fetches (a failure is
// logged and raised, BWLibraryException) and notifies once. cleanup detaches
// the observer: nothing is called afterwards, and the controller is kept
// alive five more seconds (BWObjectRetainer) for notifications under way.
// The handler map has a lock of its own; handlers run without it. Make one
// with create<T>(...).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchedResultsController.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"

class BWBaseQueryObserver : public plat::objectgraph::FetchedResultsControllerDelegate,
                            public std::enable_shared_from_this<BWBaseQueryObserver> {
 public:
  using FetchRequest = plat::objectgraph::FetchRequest;
  using Objects = std::vector<plat::objectgraph::ObjectRef>;

  template <typename T>
  static std::shared_ptr<T> create(const std::string& entityName, plat::objectgraph::PredicateRef predicate,
                                   std::vector<plat::objectgraph::SortDescriptor> sortDescriptors = {},
                                   bool returnObjectsAsFaults = true) {
    FetchRequest request(entityName);
    request.predicate = std::move(predicate);
    request.sortDescriptors = std::move(sortDescriptors);
    request.returnsObjectsAsFaults = returnObjectsAsFaults;
    return create<T>(std::move(request));
  }
  template <typename T>
  static std::shared_ptr<T> create(FetchRequest request) {
    auto observer = std::make_shared<T>();
    observer->initWithFetchRequest(std::move(request));
    return observer;
  }
  ~BWBaseQueryObserver() override;

  void startObserving();
  // When observing, fetches anew and notifies.
  void setPredicate(plat::objectgraph::PredicateRef predicate);
  // On the context's queue, with a copy of the results (nullopt before the
  // first fetch).
  void results(const std::function<void(const std::optional<Objects>&)>& block) const;
  std::set<std::string> uuids() const;
  void removeResultsChangedHandler(const std::string& token);
  size_t handlerCount() const;
  void cleanup();

  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
  bool isObserving() const { return isObserving_; }
  void setIsObserving(bool b) { isObserving_ = b; }
  const std::shared_ptr<plat::objectgraph::FetchedResultsController>& frc() const { return frc_; }
  const std::shared_ptr<BWManagedObjectContext>& context() const { return context_; }

  void controllerWillChangeContent(plat::objectgraph::FetchedResultsController&) override {}
  void controllerDidChangeObject(plat::objectgraph::FetchedResultsController&, const plat::objectgraph::ObjectRef&,
                                 std::optional<plat::objectgraph::IndexPath>, plat::objectgraph::ResultsChangeType,
                                 std::optional<plat::objectgraph::IndexPath>) override {}
  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController&) override {}

 protected:
  BWBaseQueryObserver() = default;
  void initWithFetchRequest(FetchRequest request);
  virtual void notifyObservers() {}
  // Handlers are stored type-erased; the subclasses add and call their own kind.
  std::string addHandler(std::shared_ptr<const void> handler);
  std::map<std::string, std::shared_ptr<const void>> handlers() const;
  // Whether batches from this controller still count (it was not cleaned up).
  bool stillObserved(plat::objectgraph::FetchedResultsController& frc) const { return frc.hasDelegate(); }

 private:
  std::shared_ptr<BWManagedObjectContext> context_;
  std::shared_ptr<plat::objectgraph::FetchedResultsController> frc_;
  bool fetched_ = false;
  bool isObserving_ = false;
  std::optional<std::string> identifier_;
  mutable std::mutex handlersMutex_;
  std::map<std::string, std::shared_ptr<const void>> handlers_;
};
