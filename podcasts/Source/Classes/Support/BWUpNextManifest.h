// BWUpNextManifest: the episodes queued in Up Next, in Up Next order. It
// follows the Up Next controller (each change refetches on the playback
// queue) and the given engine: when the engine leaves this manifest's
// current item, that entry leaves Up Next. Its first item never
// becomes current by itself; moving to position k > 0 removes the Up Next
// entries before it in one batch. Up Next may hold entries this manifest
// leaves out (a deleted podcast's episodes, say), so positions are counted
// in Up Next's own list, and those left out before the entry played go too.
// No activity of its own.
#pragma once

#include <memory>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

class RWAVPlayer;

class BWUpNextManifest : public BWPredicateManifest {
 public:
  // The engine may be none (nothing then removes entries on item changes).
  static std::shared_ptr<BWUpNextManifest> create(RWAVPlayer* player);
  ~BWUpNextManifest() override;

  bool defaultToInitialIndexZero() override { return false; }
  void setCurrentIndex(uint64_t index) override;
  void _load() override;

  const Class& manifestClass() const override;

  // Where this manifest's entry `index` is in Up Next (the earlier copies of
  // its uuid counted); none when Up Next no longer holds it.
  uint64_t upNextPositionOf(uint64_t index);

 private:
  explicit BWUpNextManifest(RWAVPlayer* player);
  // Takes the controller's list as the order and the tracked predicate.
  void takeUpNextOrder();
  void playerMediaItemWillChange();

  RWAVPlayer* const player_;
  plat::LocalNotificationCenter::Token upNextObserver_ = 0;
  plat::LocalNotificationCenter::Token playerObserver_ = 0;
};
