// BWCompositeManifest: what the engine plays: the user's queue U with the
// Up Next queue N slotted in right after U's current item.
//
// Positions: with d = U's current index (-1 when none) and e = N's count, a
// position a is U's a when N is empty, N's a when U is empty, U's a while
// a <= d, N's a - d - 1 while a <= d + e, else U's a - e. So the composite is
// U up to its current item, then all of N, then the rest of U (N first when
// U has no current item). currentIndex maps back: U's index when U plays,
// U's index + N's index + 1 (or N's index alone) when N plays.
//
// Setting a position makes its manifest the current one and moves it there;
// moving forward in U clears Up Next. The composite forwards the two
// manifests' change notifications as its own (on the posting thread) and its
// current item is the current manifest's. Loading loads N, then U, in place
// on the playback queue, then picks the defaults: U's current item when U
// has items, else N's.
#pragma once

#include <memory>
#include <mutex>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"

class BWCompositeManifest : public BWPlayerManifest {
 public:
  static constexpr const char* kIsPlayingFromUpNextKey = "BWCompositeManifestIsPlayingFromUpNext";

  static std::shared_ptr<BWCompositeManifest> create(std::shared_ptr<RWPlayerManifest> upNextManifest,
                                                     std::shared_ptr<RWPlayerManifest> userManifest);
  ~BWCompositeManifest() override;

  const std::shared_ptr<RWPlayerManifest>& upNextManifest() const { return upNext_; }
  const std::shared_ptr<RWPlayerManifest>& userManifest() const { return user_; }
  std::shared_ptr<RWPlayerManifest> currentManifest() const;
  bool isPlayingFromManifest(const std::shared_ptr<RWPlayerManifest>& manifest) const;

  // The manifest and position inside it of a composite position.
  std::pair<std::shared_ptr<RWPlayerManifest>, uint64_t> manifestAndIndexForIndex(uint64_t index);

  uint64_t count() override;
  ItemRef objectAtIndex(uint64_t index) override;
  uint64_t currentIndex() override;
  ItemRef currentItem() override;
  void setCurrentIndex(uint64_t index) override;
  void _load() override;
  ActivityRef activity() override;
  std::string metricsContentIdentifier() override;
  plat::ValueRef metricsAdditionalData() override;

  const Class& manifestClass() const override;

 private:
  BWCompositeManifest(std::shared_ptr<RWPlayerManifest> upNext, std::shared_ptr<RWPlayerManifest> user);
  void _setupManifestDefaults();
  void partCurrentItemDidChange(int64_t sender);

  const std::shared_ptr<RWPlayerManifest> upNext_;
  const std::shared_ptr<RWPlayerManifest> user_;
  mutable std::mutex currentMutex_;
  std::shared_ptr<RWPlayerManifest> current_;
  plat::LocalNotificationCenter::Token didChangeObserver_ = 0;
  plat::LocalNotificationCenter::Token currentItemObserver_ = 0;
};
