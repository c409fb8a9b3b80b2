// BWTVMediaItem: one entry of the TV play list, a thin wrapper of one
// player item that answers the TV playback interface's metadata questions
// from the item and, for episodes (an item with an episode uuid), from the
// library: each such answer is read by performing and waiting on the
// library's mainOrPrivateContext, so questions may come from any thread.
// Metadata cannot be changed through the interface, and the interface's
// bookmark suggestions are ignored (the engine and the player controller
// keep the play position). Every item claims to be streamed. Identity is
// by isEqualToMediaItem (the player items' equality), not by object.
#pragma once

#include <memory>

#include "platform/ui/TVMediaItem.h"

class RWPlayerItem;
class BWPlayerItem;

class BWTVMediaItem : public plat::ui::TVMediaItem {
 public:
  explicit BWTVMediaItem(std::shared_ptr<RWPlayerItem> playerItem);

  const std::shared_ptr<RWPlayerItem>& playerItem() const { return playerItem_; }

  std::string mediaItemURL() const override;
  bool isEqualToMediaItem(const plat::ui::TVMediaItem& other) const override;
  bool hasTrait(Trait trait) const override { return trait == Trait::kIsStreaming; }
  Metadata mediaItemMetadataForProperty(const std::string& property) const override;
  void setMediaItemMetadata(const Metadata&, const std::string&) override {}
  void removeMediaItemMetadataForProperty(const std::string&) override {}
  void performMediaItemMetadataTransactionWithBlock(const std::function<void()>& block) override {
    if (block) block();
  }
  void updateBookmarkWithSuggestedTime(double, double, double, bool) override {}

 private:
  // The episode's value read by `read` inside the library's context; none
  // without an episode uuid or episode.
  plat::ValueRef episodeValue(const std::function<plat::ValueRef(const class BWEpisode&)>& read) const;

  std::shared_ptr<RWPlayerItem> playerItem_;
  // The same item as a podcasts item, when it is one.
  std::shared_ptr<BWPlayerItem> bwItem_;
};
