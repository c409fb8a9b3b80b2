// ManagedObjectContextBWAdditions: the fetch, count, uuid lookup and save
// operations every library Part uses on a context, and the per-context state
// kept in the context's user info ("name", "uuidCache").
//
// They run on any context, always on its queue (inside one of its blocks, or
// on the main thread for the main-queue context); performBlockAndWaitWithSave
// and titlesOfObjectsInEntity enter the queue themselves. A failed fetch,
// count or save is logged with its details and the call stack and raised
// (ErrorBWAdditions::logAndThrow); the block boundary of the context ends the
// operation there. A failed fetch is never an empty list, and a failed count
// never a number.
//
// The uuid cache is keyed by uuid alone. A cached id is used only when its
// entity is the one asked for; any other entity's id (a theme shares its
// podcast's uuid) falls back to the fetch. Fetched objects of "BWUPPMetadata"
// and "BWTheme" never enter the cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"
#include "podcasts/Source/Classes/Database/BWUuidCache.h"

class ManagedObjectContextBWAdditions {
 public:
  using Context = plat::objectgraph::ObjectContext;
  using ObjectID = plat::objectgraph::ObjectID;
  using ObjectRef = plat::objectgraph::ObjectRef;
  using PredicateRef = plat::objectgraph::PredicateRef;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;

  static std::optional<std::string> name(Context& ctx);
  static void setName(Context& ctx, const std::optional<std::string>& name);
  static std::shared_ptr<BWUuidCache> uuidCache(Context& ctx);
  // Every block the stack runs on a context passes through here.
  static std::function<void()> timedBlockForBlock(std::function<void()> block) { return block; }
  static std::string relaventCallStackSymbolInvokingSave() { return "<disabled>"; }

  static bool saveInCurrentBlock(Context& ctx);
  // True when the block, every operation it ran on the context and the save
  // went through; a failed one is logged and raised as always. A nested
  // operation's failure ends only that operation and the block goes on, so a
  // caller that records the work as done (a sync version) asks this answer.
  static bool performBlockAndWaitWithSave(Context& ctx, const std::function<void()>& block);

  static std::vector<ObjectID> objectIdsInEntity(Context& ctx, const std::string& entity, const PredicateRef& predicate,
                                                 const Sorts& sorts);
  static std::vector<ObjectRef> objectsInEntity(Context& ctx, const std::string& entity, const PredicateRef& predicate,
                                                const Sorts& sorts, bool returnsObjectsAsFaults = false, size_t limit = 0);
  static PredicateRef predicateForUuid(const std::string& uuid);
  static ObjectID objectIdForUuid(Context& ctx, const std::string* uuid, const std::string& entity);
  static ObjectRef objectForUuid(Context& ctx, const std::string* uuid, const std::string& entity);
  static std::vector<plat::objectgraph::DictionaryRow> objectDictionariesInEntity(
      Context& ctx, const std::string& entity, const PredicateRef& predicate, const Sorts& sorts,
      const std::vector<std::string>& propertiesToFetch, bool includeObjectId, size_t limit = 0, bool distinct = false,
      const std::vector<std::string>& groupBy = {});
  // The same rows as stored values, without a dictionary a row (see
  // plat::objectgraph::StoredRows); the object id, when asked, comes last.
  static plat::objectgraph::StoredRows objectValuesInEntity(Context& ctx, const std::string& entity,
                                                            const PredicateRef& predicate,
                                                            const std::vector<std::string>& propertiesToFetch,
                                                            bool includeObjectId);
  static std::optional<plat::objectgraph::DictionaryRow> objectDictionaryForUuid(
      Context& ctx, const std::string& uuid, const std::vector<std::string>& propertiesToFetch, const std::string& entity);
  static plat::ValueRef valueForProperty(Context& ctx, const std::string& property, const std::string& uuid,
                                         const std::string& entity);
  static uint64_t countOfObjectsInEntity(Context& ctx, const std::string& entity, const PredicateRef& predicate);
  // Titles newest first; an object without a title gives a null value.
  static std::vector<plat::ValueRef> titlesOfObjectsInEntity(Context& ctx, const std::string& entity,
                                                             const PredicateRef& predicate);
  // 2: oldest first, 1: newest first, other: the store's order.
  static std::vector<ObjectID> episodeIdsForPodcastUuid(Context& ctx, const std::string& uuid, int32_t sortOptions);

 private:
  static std::vector<ObjectRef> fetch(Context& ctx, const plat::objectgraph::FetchRequest& r);
};
