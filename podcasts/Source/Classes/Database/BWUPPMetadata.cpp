#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

BWUPPMetadata BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(const RWUniversalPlaybackPositionMetadata& record,
                                                                   Context& ctx) {
  BWUPPMetadata m = uppMetadataForMetadataIdentifier(ctx, record.itemIdentifier);
  if (!m) {
    ObjectRef inserted = insertObject(ctx, kEntityName);
    m = BWUPPMetadata(inserted);
  }
  m.setString("metadataIdentifier", record.itemIdentifier);
  m.setReal("timestamp", record.timestamp);
  m.setReal("bookmarkTime", record.bookmarkTime);
  m.setInt64("playCount", record.playCount);
  m.setBoolean("hasBeenPlayed", record.hasBeenPlayed);
  return m;
}

BWUPPMetadata BWUPPMetadata::createOrUpdateUPPMetadataFromUPPMediaItem(const RWUPPDataSourceItem& item, Context& ctx) {
  return createOrUpdateUPPMetadataFromUPPRecord(RWUniversalPlaybackPositionMetadata::metadataWithValuesFromDataSourceItem(item),
                                                ctx);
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
  plat::StatusOr<uint64_t> result = objects.ok() ? plat::StatusOr<uint64_t>(objects->size()) : objects.status();
  if (objects.ok())
    for (const auto& o : *objects) ctx.deleteObject(o);
  // Saved in any case, as the batch request's context is.
  if (ctx.hasChanges()) {
    plat::Status saved = ctx.save();
    if (!saved.ok() && result.ok()) result = saved;
  }
  return result;
}

bool BWUPPMetadata::deleteAllUPPMetadata(Context& ctx) {
  auto deleted = deleteAllContentInCtx(ctx);
  if (deleted.ok()) return true;
  RW_LOG("Error deleting UPPMetadata: %@", deleted.status().message());
  return false;
}
