// BWManagedObjectContext: the context class of the library stack.
//
// Every fetch, count, lookup, insert and delete of a background context
// (type 1) must run inside one of its blocks: otherwise it raises
// BWLibraryException "NSInternalInconsistencyException" with the reason
// "Fetch request is not being run within a performBlock!" (a programming
// error). The main-queue context (type 0) is not checked.
//
// A fetch, count or lookup that finds a damaged store (error 259) records the
// metrics action "corrupt_db", sets the user default "BWDetectedCorruptDB"
// and ends the process with a non-zero status; the next launch takes the
// damaged-library path. Other store errors reach the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/objectgraph/ObjectContext.h"

class BWManagedObjectContext : public plat::objectgraph::ObjectContext {
 public:
  static constexpr int kCorruptStoreExitStatus = 70;

  static std::shared_ptr<BWManagedObjectContext> create(ConcurrencyType type,
                                                        std::shared_ptr<plat::objectgraph::StoreCoordinator> coordinator,
                                                        std::string label);

  int64_t type() const { return type_; }
  void setType(int64_t type) { type_ = type; }

  void validateConcurencyType() const;

  plat::StatusOr<std::vector<plat::objectgraph::ObjectRef>> fetchObjects(const plat::objectgraph::FetchRequest& r) override;
  plat::StatusOr<std::vector<plat::objectgraph::ObjectID>> fetchObjectIDs(const plat::objectgraph::FetchRequest& r) override;
  plat::StatusOr<std::vector<plat::objectgraph::DictionaryRow>> fetchDictionaries(
      const plat::objectgraph::FetchRequest& r) override;
  plat::StatusOr<plat::objectgraph::StoredRows> fetchValues(const plat::objectgraph::FetchRequest& r) override;
  plat::StatusOr<uint64_t> count(const plat::objectgraph::FetchRequest& r) override;
  plat::StatusOr<plat::objectgraph::ObjectRef> insertObject(const std::string& entityName) override;
  void deleteObject(const plat::objectgraph::ObjectRef& object) override;
  plat::objectgraph::ObjectRef objectRegisteredForID(const plat::objectgraph::ObjectID& id) override;
  plat::objectgraph::ObjectRef objectWithID(const plat::objectgraph::ObjectID& id) override;
  plat::StatusOr<plat::objectgraph::ObjectRef> existingObjectWithID(const plat::objectgraph::ObjectID& id) override;
  void perform(std::function<void()> block) override;
  void performAndWait(const std::function<void()>& block) override;

  // Fills the uuid cache with every object of the entity the predicate
  // (null: all) matches, and answers those objects loaded: the context holds
  // its objects weakly, so a caller that keeps them finds them registered
  // (no store read) for as long as it does. Run on the context's queue.
  std::vector<plat::objectgraph::ObjectRef> seedCacheWithObjectsInEntity(
      const std::string& entity, const plat::objectgraph::PredicateRef& predicate);
  void seedCacheWithObjectsInEntity(const std::string& entity, const std::string& format,
                                    const std::vector<plat::objectgraph::PredicateArg>& args);

  // The damaged-store check of the three error-routed operations.
  template <typename T>
  plat::StatusOr<T> handleError(plat::StatusOr<T> result) {
    if (!result.ok()) checkForDamage(result.status());
    return result;
  }

  BWManagedObjectContext(ConcurrencyType type, std::shared_ptr<plat::objectgraph::StoreCoordinator> coordinator, std::string label)
      : ObjectContext(type, std::move(coordinator), std::move(label)) {}

 private:
  void checkForDamage(const plat::Status& status);
  int64_t type_ = 0;
};
