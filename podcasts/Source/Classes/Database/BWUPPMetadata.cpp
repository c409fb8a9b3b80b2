/*
 * Stores cloud playback-position records as managed objects, one record at a time or against a map
 * fetched beforehand for a whole sync. Both routes find or insert the object for the record's
 * identifier and end in the same field-by-field overwrite. A media item is first turned into a
 * record, then takes the same route. The create and update functions do not save, so their caller
 * must; the bulk deletion saves its context itself.
 */
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"

#include <algorithm>
#include <unordered_set>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

namespace {
// Overwrites the five fields without comparing timestamps, so an older record replaces a newer
// one's values. The timestamp check in commitUniversalPlaybackPositionTransaction guards the
// episode, not this object.
BWUPPMetadata updated(BWUPPMetadata m, const RWUniversalPlaybackPositionMetadata& record) {
  m.setString("metadataIdentifier", record.itemIdentifier);
  m.setReal("timestamp", record.timestamp);
  m.setReal("bookmarkTime", record.bookmarkTime);
  m.setInt64("playCount", record.playCount);
  m.setBoolean("hasBeenPlayed", record.hasBeenPlayed);
  return m;
}
}  // namespace

BWUPPMetadata BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(const RWUniversalPlaybackPositionMetadata& record,
                                                                   Context& ctx) {
  BWUPPMetadata m = uppMetadataForMetadataIdentifier(ctx, record.itemIdentifier);
  if (!m) m = BWUPPMetadata(insertObject(ctx, kEntityName));
  return updated(m, record);
}

BWUPPMetadata BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(const RWUniversalPlaybackPositionMetadata& record,
                                                                   Context& ctx, ByIdentifier& known) {
  // The subscript adds an empty entry for an unknown identifier, and the reference lets the
  // insertion below fill that entry. Two records "a" in one sync thus share one object: the first
  // inserts it, the second updates it. An identifier left out of the earlier lookup would be
  // inserted even if the store already had it.
  BWUPPMetadata& m = known[record.itemIdentifier];
  if (!m) m = BWUPPMetadata(insertObject(ctx, kEntityName));
  return updated(m, record);
}

BWUPPMetadata BWUPPMetadata::createOrUpdateUPPMetadataFromUPPMediaItem(const RWUPPDataSourceItem& item, Context& ctx) {
  return createOrUpdateUPPMetadataFromUPPRecord(RWUniversalPlaybackPositionMetadata::metadataWithValuesFromDataSourceItem(item),
                                                ctx);
}

BWUPPMetadata BWUPPMetadata::createOrUpdateUPPMetadataFromUPPMediaItem(const RWUPPDataSourceItem& item, Context& ctx,
                                                                      ByIdentifier& known) {
  return createOrUpdateUPPMetadataFromUPPRecord(RWUniversalPlaybackPositionMetadata::metadataWithValuesFromDataSourceItem(item),
                                                ctx, known);
}

BWUPPMetadata::ByIdentifier BWUPPMetadata::uppMetadataForMetadataIdentifiers(Context& ctx,
                                                                             const std::vector<std::string>& identifiers) {
  // In slices, so no statement binds more values than SQLite takes.
  constexpr size_t kSlice = 500;
  // Duplicates go before slicing, in first-seen order; otherwise one identifier could be fetched
  // again in a later slice.
  std::vector<std::string> unique;
  unique.reserve(identifiers.size());
  {
    std::unordered_set<std::string> seen;
    for (const auto& i : identifiers)
      if (seen.insert(i).second) unique.push_back(i);
  }
  ByIdentifier found;
  // With 1200 unique identifiers the slices start at 0, 500 and 1000, the last holding 200. An
  // empty list fetches nothing and gives an empty map.
  for (size_t at = 0; at < unique.size(); at += kSlice) {
    auto slice = plat::Value::array();
    for (size_t i = at; i < std::min(unique.size(), at + kSlice); ++i) slice->append(plat::Value::string(unique[i]));
    // The fetch's first of an identifier, as uppMetadataForMetadataIdentifier finds it.
    for (const auto& o : ManagedObjectContextBWAdditions::objectsInEntity(
             ctx, kEntityName, PredicateBWAdditions::format("%K IN %@", {std::string("metadataIdentifier"), slice}), {},
             false))
      found.try_emplace(o->stringValue("metadataIdentifier"), BWUPPMetadata(o));
  }
  return found;
}

BWUPPMetadata BWUPPMetadata::uppMetadataForMetadataIdentifier(Context& ctx, const std::optional<std::string>& identifier) {
  if (!identifier) return BWUPPMetadata();
  auto objects = ManagedObjectContextBWAdditions::objectsInEntity(
      ctx, kEntityName, PredicateBWAdditions::format("%K = %@", {"metadataIdentifier", *identifier}), {}, false);
  return objects.empty() ? BWUPPMetadata() : BWUPPMetadata(objects.front());
}

plat::StatusOr<uint64_t> BWUPPMetadata::deleteAllContentInCtx(Context& ctx) {
  plat::objectgraph::FetchRequest r(kEntityName);
  auto objects = ctx.fetchObjects(r);
  // Counted before the deletions. A failed fetch deletes nothing, yet its error does not stop the
  // save below.
  plat::StatusOr<uint64_t> result = objects.ok() ? plat::StatusOr<uint64_t>(objects->size()) : objects.status();
  if (objects.ok())
    for (const auto& o : *objects) ctx.deleteObject(o);
  // Saved in any case, as the batch request's context is.
  if (ctx.hasChanges()) {
    // This also writes whatever other changes were pending in the context, not just the deletions.
    plat::Status saved = ctx.save();
    // A fetch error outranks a save error. If 3 objects were fetched and the save fails, the
    // caller gets the save's error, not 3.
    if (!saved.ok() && result.ok()) result = saved;
  }
  return result;
}

bool BWUPPMetadata::deleteAllUPPMetadata(Context& ctx) {
  auto deleted = deleteAllContentInCtx(ctx);
  // Finding nothing to delete counts as success.
  if (deleted.ok()) return true;
  RW_LOG("Error deleting UPPMetadata: %@", deleted.status().message());
  return false;
}
