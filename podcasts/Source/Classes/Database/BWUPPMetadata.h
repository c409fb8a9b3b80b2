// BWUPPMetadata: the stored copy of one cloud playback-position record
// (entity "BWUPPMetadata"), found by its item identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/status/StatusOr.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"
#include "podcasts/Source/Classes/Database/BWManagedObject.h"

class BWUPPMetadata : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;
  static constexpr const char* kEntityName = "BWUPPMetadata";

  std::string metadataIdentifier() const { return string("metadataIdentifier"); }
  double timestamp() const { return real("timestamp"); }
  double bookmarkTime() const { return real("bookmarkTime"); }
  int64_t playCount() const { return int64("playCount"); }
  bool hasBeenPlayed() const { return boolean("hasBeenPlayed"); }

  static BWUPPMetadata createOrUpdateUPPMetadataFromUPPRecord(const RWUniversalPlaybackPositionMetadata& record, Context& ctx);
  static BWUPPMetadata createOrUpdateUPPMetadataFromUPPMediaItem(const RWUPPDataSourceItem& item, Context& ctx);
  // For a sync's many records: each record looked up by itself, every unsaved
  // one inserted before it would be tested again, so a sync would take the
  // square of its records' count. `known` holds what the few fetches of
  // uppMetadataForMetadataIdentifiers found for every identifier asked, and
  // takes each record inserted.
  using ByIdentifier = std::unordered_map<std::string, BWUPPMetadata>;
  static ByIdentifier uppMetadataForMetadataIdentifiers(Context& ctx, const std::vector<std::string>& identifiers);
  static BWUPPMetadata createOrUpdateUPPMetadataFromUPPRecord(const RWUniversalPlaybackPositionMetadata& record, Context& ctx,
                                                              ByIdentifier& known);
  static BWUPPMetadata createOrUpdateUPPMetadataFromUPPMediaItem(const RWUPPDataSourceItem& item, Context& ctx,
                                                                 ByIdentifier& known);
  // None for no identifier (without fetching).
  static BWUPPMetadata uppMetadataForMetadataIdentifier(Context& ctx, const std::optional<std::string>& identifier);
  // Deletes every record, then saves; the number deleted, or the error.
  static plat::StatusOr<uint64_t> deleteAllContentInCtx(Context& ctx);
  // False (after logging) when the deletion failed.
  static bool deleteAllUPPMetadata(Context& ctx);
};
