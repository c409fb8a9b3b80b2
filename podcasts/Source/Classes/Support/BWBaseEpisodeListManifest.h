// BWBaseEpisodeListManifest: a play queue of library episodes held as their
// uuids in play order; a fresh BWPlayerItem is made (with a library read)
// only for a position that is asked for, so a queue of any length costs one
// string per episode. Equal items (same URL and manifest index) keep the
// held current item object when the list around it changes; so does an item
// for the same episode at the same place whose media address moved (its
// download finished, its feed rotated the enclosure): the engine plays on
// rather than reloading the episode from the place last saved.
//
// When the list changed (postManifestDidChangeNotification): a current item
// whose episode left the list is dropped; the first non-empty list with no
// current item picks the initial episode (or position 0 when
// defaultToInitialIndexZero and no initial episode was given), once; then
// "RWPlayerManifestDidChange" is posted.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"

namespace plat::activity {
class UserActivity;
}
class BWEpisode;
class BWPlayerItem;

class BWBaseEpisodeListManifest : public BWPlayerManifest {
 public:
  // A new item for the episode, read in the main-or-private context (an
  // empty item when the library has no such episode).
  static std::shared_ptr<BWPlayerItem> mediaItemForEpisodeWithUUID(const std::string& uuid);
  // The item's fields from the episode and its podcast (inside its context).
  static std::shared_ptr<BWPlayerItem> _mediaItemForEpisode(const BWEpisode& episode);
  // The uuid of the episode whose guid is the activity's "itemIdentifier";
  // of several, the one whose podcast's feed is its "containerIdentifier".
  static std::optional<std::string> episodeUuidForActivity(const plat::activity::UserActivity& activity);

  virtual bool defaultToInitialIndexZero() { return true; }

  uint64_t count() override;
  ItemRef objectAtIndex(uint64_t index) override;
  void setCurrentItem(ItemRef item) override;
  void postManifestDidChangeNotification() override;

  std::vector<std::string> episodeUuids() const;
  const std::optional<std::string>& initialEpisodeUuid() const { return initialEpisodeUuid_; }
  bool isInitialPrepare() const;

  const Class& manifestClass() const override;

 protected:
  explicit BWBaseEpisodeListManifest(std::optional<std::string> initialEpisodeUuid);
  void setEpisodeUuids(std::vector<std::string> uuids);
  // The first position of the uuid; kNone when it is not in the list.
  uint64_t indexOfUuid(const std::string& uuid) const;

 private:
  std::optional<std::string> initialEpisodeUuid_;
  mutable std::mutex uuidsMutex_;
  std::vector<std::string> episodeUuids_;
  bool isInitialPrepare_ = true;
};
