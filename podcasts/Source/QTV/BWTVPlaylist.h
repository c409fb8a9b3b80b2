// BWTVPlaylist: the TV play list, a live view of one play queue (a
// manifest; none gives an empty list) that the TV playback adapter makes
// afresh at each change of the engine's manifest.
//
// The whole queue is shown, the items already played included: the active
// list and the upcoming items are both the track list, one BWTVMediaItem
// per manifest item in manifest order, built when first asked for. Each
// "RWPlayerManifestDidChange" of the manifest (from any thread), and the
// creation itself, schedules a reload on the main queue: an opening and a
// closing "upcomingItems" notice around dropping the track list, which
// the next question builds again. A manifest without a current item shows
// its first entry as current. Only the next and previous moves change the
// manifest; playing stays the engine's. Main thread, except the manifest's
// notices.
#pragma once

#include <memory>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/TVPlaylist.h"

class RWPlayerManifest;

class BWTVPlaylist : public plat::ui::TVPlaylist, public std::enable_shared_from_this<BWTVPlaylist> {
 public:
  static std::shared_ptr<BWTVPlaylist> create(std::shared_ptr<RWPlayerManifest> manifest);
  ~BWTVPlaylist() override;

  const std::shared_ptr<RWPlayerManifest>& manifest() const { return manifest_; }
  std::vector<plat::ui::TVMediaItemRef> trackList();

  std::vector<plat::ui::TVMediaItemRef> activeList() override { return trackList(); }
  std::vector<plat::ui::TVMediaItemRef> upcomingItems() override { return trackList(); }
  uint64_t currentManifestIndex();
  int64_t activeListIndex() override;
  uint64_t count() override;
  plat::ui::TVMediaItemRef currentMediaItem() override;
  plat::ui::TVMediaItemRef nextMediaItem() override;
  plat::ui::TVMediaItemRef previousMediaItem() override;
  bool moreItemsAvailable(int64_t direction) override;
  std::string name() override;

 private:
  explicit BWTVPlaylist(std::shared_ptr<RWPlayerManifest> manifest);
  void scheduleReload();
  void _reloadManifest();

  std::shared_ptr<RWPlayerManifest> manifest_;
  std::optional<std::vector<plat::ui::TVMediaItemRef>> trackList_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};
