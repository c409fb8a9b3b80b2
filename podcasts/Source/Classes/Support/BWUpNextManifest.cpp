#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

const RWPlayerManifest::Class& BWUpNextManifest::manifestClass() const {
  static const Class& c = *new Class{"BWUpNextManifest", std::nullopt, nullptr};
  return c;
}

BWUpNextManifest::BWUpNextManifest(RWAVPlayer* player)
    : BWPredicateManifest(std::nullopt, nullptr, std::nullopt), player_(player) {}

std::shared_ptr<BWUpNextManifest> BWUpNextManifest::create(RWAVPlayer* player) {
  std::shared_ptr<BWUpNextManifest> m(new BWUpNextManifest(player));
  m->startObservingNotifications();
  std::weak_ptr<BWUpNextManifest> weak = m;
  auto& centre = plat::LocalNotificationCenter::shared();
  m->upNextObserver_ =
      centre.addObserver(BWUpNextController::kDidChangeNotification, [weak](const std::string&, const plat::ValueRef&) {
        auto self = weak.lock();
        if (!self || !self->isLoaded()) return;
        self->takeUpNextOrder();
        // Always queued: the change may come from this manifest's own work on
        // the playback queue.
        RWAVPlayer::performAsync([weak] {
          if (auto s = weak.lock()) s->_refetch();
        });
      });
  if (player) {
    m->playerObserver_ = centre.addObserver(RWAVPlayer::kNotificationMediaItemWillChange,
                                            [weak](const std::string&, const plat::ValueRef&) {
                                              if (auto self = weak.lock()) self->playerMediaItemWillChange();
                                            });
  }
  return m;
}

BWUpNextManifest::~BWUpNextManifest() {
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.removeObserver(upNextObserver_);
  centre.removeObserver(playerObserver_);
}

void BWUpNextManifest::takeUpNextOrder() {
  auto uuids = BWUpNextController::sharedInstance().episodeUuids();
  setPredicate(PredicateBWAdditions::format("%K IN %@", {"uuid", uuids}));
  setExplicitSortOrder(std::move(uuids));
}

void BWUpNextManifest::_load() {
  takeUpNextOrder();
  BWPredicateManifest::_load();
}

void BWUpNextManifest::setCurrentIndex(uint64_t index) {
  BWPredicateManifest::setCurrentIndex(index);
  if (index == 0 || index == kNone) return;
  // The entries before the one now playing leave Up Next.
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.beginUpdates();
  for (uint64_t i = 0; i < index; ++i) upNext.removeEpisodeAtIndex(0);
  upNext.endUpdates();
}

void BWUpNextManifest::playerMediaItemWillChange() {
  auto old = player_->changingItems().first;
  auto current = currentItem();
  if (!old || old != current) return;
  auto& upNext = BWUpNextController::sharedInstance();
  if (upNext.count() > 0) upNext.removeEpisodeAtIndex(0);
}
