// BWUpNextManifest: the episodes queued in Up Next, in Up Next order. It
// follows the Up Next controller (each change refetches on the playback
// queue) and the given engine: when the engine leaves this manifest's
// current item, that entry (position 0) leaves Up Next. Its first item never
// becomes current by itself; moving to position k > 0 removes the k entries
// before it in one batch, so the entry playing is always position 0. No
// activity of its own.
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

 private:
  explicit BWUpNextManifest(RWAVPlayer* player);
  // Takes the controller's list as the order and the tracked predicate.
  void takeUpNextOrder();
  void playerMediaItemWillChange();

  RWAVPlayer* const player_;
  plat::LocalNotificationCenter::Token upNextObserver_ = 0;
  plat::LocalNotificationCenter::Token playerObserver_ = 0;
};
