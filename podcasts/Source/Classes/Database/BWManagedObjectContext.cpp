/*
 * Wraps the object graph's context operations with a queue check before the call and a
 * damaged-store check on the results of reads. Each override validates first, then calls the base
 * class by its qualified name, which keeps the virtual call from coming back to itself. Blocks
 * handed to the context are wrapped by a timing helper before they are queued. The context also
 * keeps a cache from uuid to object id: seeding fills it and deletion takes entries out, so both
 * have to agree on what an entry means.
 */
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"

#include <cstdlib>

#include "platform/dispatch/SerialQueue.h"
#include "platform/prefs/Preferences.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using namespace plat::objectgraph;

std::shared_ptr<BWManagedObjectContext> BWManagedObjectContext::create(ConcurrencyType type,
                                                                       std::shared_ptr<StoreCoordinator> coordinator,
                                                                       std::string label) {
  return std::make_shared<BWManagedObjectContext>(type, std::move(coordinator), std::move(label));
}

// The test reads the concurrency type given at construction, not the number held in type_. It
// throws instead of returning a status, so a call from the wrong queue never reaches the store.
void BWManagedObjectContext::validateConcurencyType() const {
  if (concurrencyType() != ConcurrencyType::kPrivateQueue) return;
  if (isRunningOnQueue()) return;
  throw BWLibraryException("NSInternalInconsistencyException", "Fetch request is not being run within a performBlock!",
                           nullptr);
}

// Returns only when the status is something other than damage; for a damaged store the process
// ends here, so no caller sees that error.
void BWManagedObjectContext::checkForDamage(const plat::Status& status) {
  if (!isStoreDamaged(status)) return;
  BWError error = BWError::fromStatus(status);
  plat::ValueRef data = plat::Value::dictionary();
  data->setEntry("code", plat::Value::int64(error.code));
  if (auto d = plat::Value::string(error.domain)) data->setEntry("domain", d);
  RWMetrics::recordUserAction("corrupt_db", data);
  // The mark has to be set and synchronized before the exit below, because _Exit runs no
  // destructors or atexit handlers that could still write it. A failed synchronize is only logged,
  // and the process ends all the same.
  plat::prefs::setValue(BWConstants::kApplicationIdentifier, BWConstants::kDetectedCorruptDB, plat::Value::boolean(true),
                        "mobile");
  if (!plat::prefs::synchronize(BWConstants::kApplicationIdentifier, "mobile"))
    RW_LOG("Failed to record the damaged library");
  RW_LOG("The library store is damaged (%@); quitting so the next launch sets it aside", status.toString());
  // Not a success: the launch that follows takes the damaged-library path.
  std::_Exit(kCorruptStoreExitStatus);
}

plat::StatusOr<std::vector<ObjectRef>> BWManagedObjectContext::fetchObjects(const FetchRequest& r) {
  validateConcurencyType();
  return handleError(ObjectContext::fetchObjects(r));
}

plat::StatusOr<std::vector<ObjectID>> BWManagedObjectContext::fetchObjectIDs(const FetchRequest& r) {
  validateConcurencyType();
  return handleError(ObjectContext::fetchObjectIDs(r));
}

plat::StatusOr<std::vector<DictionaryRow>> BWManagedObjectContext::fetchDictionaries(const FetchRequest& r) {
  validateConcurencyType();
  return handleError(ObjectContext::fetchDictionaries(r));
}

plat::StatusOr<plat::objectgraph::StoredRows> BWManagedObjectContext::fetchValues(const FetchRequest& r) {
  validateConcurencyType();
  return handleError(ObjectContext::fetchValues(r));
}

plat::StatusOr<uint64_t> BWManagedObjectContext::count(const FetchRequest& r) {
  validateConcurencyType();
  return handleError(ObjectContext::count(r));
}

// The result skips handleError, so a failed insert goes back to the caller as a plain status.
plat::StatusOr<ObjectRef> BWManagedObjectContext::insertObject(const std::string& entityName) {
  validateConcurencyType();
  return ObjectContext::insertObject(entityName);
}

void BWManagedObjectContext::deleteObject(const ObjectRef& object) {
  validateConcurencyType();
  if (!object) return;
  // A placeholder's uuid stays cached: reading it would load the object.
  // Only the object's own entry goes: a theme shares its podcast's uuid.
  if (!object->isFault() && object->entity().hasAttribute("uuid")) {
    // The uuid is read and its cache entry dropped before the base class deletes the object. If
    // the entry holds another object's id, it stays and lookups of that other object keep working.
    if (auto uuid = object->value("uuid"); uuid && uuid->is(plat::Kind::String)) {
      auto cache = ManagedObjectContextBWAdditions::uuidCache(*this);
      if (auto cached = cache->objectForKey(uuid->str()); cached && *cached == object->objectID())
        cache->removeObjectForKey(uuid->str());
    }
  }
  ObjectContext::deleteObject(object);
}

ObjectRef BWManagedObjectContext::objectRegisteredForID(const ObjectID& id) {
  validateConcurencyType();
  return ObjectContext::objectRegisteredForID(id);
}

// The base call gives an object and no status, so there is no error here to test for damage.
ObjectRef BWManagedObjectContext::objectWithID(const ObjectID& id) {
  validateConcurencyType();
  return ObjectContext::objectWithID(id);
}

plat::StatusOr<ObjectRef> BWManagedObjectContext::existingObjectWithID(const ObjectID& id) {
  validateConcurencyType();
  return handleError(ObjectContext::existingObjectWithID(id));
}

void BWManagedObjectContext::perform(std::function<void()> block) {
  ObjectContext::perform(ManagedObjectContextBWAdditions::timedBlockForBlock(std::move(block)));
}

void BWManagedObjectContext::performAndWait(const std::function<void()>& block) {
  // Only a warning: a type 1 context waited on from the main queue logs the call stack, and the
  // block then runs as usual.
  if (type_ == 1 && plat::SerialQueue::main()->isCurrent()) RW_LOG("%@", ErrorBWAdditions::callStackSymbols());
  ObjectContext::performAndWait(ManagedObjectContextBWAdditions::timedBlockForBlock(block));
}

std::vector<ObjectRef> BWManagedObjectContext::seedCacheWithObjectsInEntity(const std::string& entity,
                                                                            const PredicateRef& predicate) {
  FetchRequest r(entity);
  r.predicate = predicate;
  // Loading the rows with the fetch means that reading "uuid" in the loop below needs no further
  // store read for each object.
  r.returnsObjectsAsFaults = false;
  auto objects = fetchObjects(r);
  // An ordinary fetch error gives an empty list, which a caller can't tell from no match. Damage
  // never gets this far, since fetchObjects has already handled it.
  if (!objects.ok()) return {};
  auto cache = ManagedObjectContextBWAdditions::uuidCache(*this);
  for (const auto& o : *objects) {
    // An unsaved object's id names nothing once it is saved.
    if (o->objectID().isTemporary()) continue;
    // Temporary objects and those without a text uuid get no cache entry, but they are still part
    // of the returned list.
    auto uuid = o->value("uuid");
    if (uuid && uuid->is(plat::Kind::String)) cache->setObject(o->objectID(), uuid->str());
  }
  return std::move(objects).value();
}

// A format that doesn't parse is raised, while a failed fetch passes silently. The loaded objects
// are let go on return, so this form leaves the cached ids behind but doesn't keep the objects
// registered.
void BWManagedObjectContext::seedCacheWithObjectsInEntity(const std::string& entity, const std::string& format,
                                                          const std::vector<PredicateArg>& args) {
  auto p = Predicate::parse(format, args);
  if (!p.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(p.status()), true);
  seedCacheWithObjectsInEntity(entity, *p);
}
