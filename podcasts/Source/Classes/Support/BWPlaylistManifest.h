// BWPlaylistManifest: the episodes of one station in the station's own
// order. The station is watched: a changed episode list refetches, and the
// current episode stays current at its new position. A station that no
// longer exists gives an empty queue. The activity carries the station uuid
// under "BWPlaylistManifestPlaylistUuid".
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

class BWPlaylistManifest : public BWPredicateManifest {
 public:
  static constexpr const char* kPlaylistUuidKey = "BWPlaylistManifestPlaylistUuid";

  static std::shared_ptr<BWPlaylistManifest> create(const std::string& playlistUuid,
                                                    std::optional<std::string> initialEpisodeUuid);
  static ManifestRef createManifestForActivity(const plat::activity::UserActivity& activity);

  const std::string& playlistUuid() const { return playlistUuid_; }
  void _load() override;
  // Whether the station's episode order changed (and was taken over).
  bool _updatePlaylistEpisodes();

  const Class& manifestClass() const override;
  static const Class& playlistClass();

 protected:
  void _propertyDidChange() override;

 private:
  BWPlaylistManifest(std::string playlistUuid, std::optional<std::string> initialEpisodeUuid);
  const std::string playlistUuid_;
};
