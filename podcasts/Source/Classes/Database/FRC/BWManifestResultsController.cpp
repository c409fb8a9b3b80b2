/*
 * Turns a play queue into list rows. Notifications from the player engine and from the queue lead
 * to _manifestDidChange, which queues reloadData on main; that rebuilds the rows from the current
 * item on and hands them to setObjects, so the delegate sees a difference. setManifest reloads at
 * once instead.
 */
#include "podcasts/Source/Classes/Database/FRC/BWManifestResultsController.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

BWManifestResultsController::BWManifestResultsController(BWPlayerController& playerController)
    : playerController_(playerController) {
  observe(RWAVPlayer::kNotificationMediaItemDidChange, [this](const plat::ValueRef&) { _manifestDidChange(); });
}

BWManifestResultsController::~BWManifestResultsController() {
  // The callbacks hold a plain pointer to this controller, so they must be removed before it goes.
  for (auto token : tokens_) plat::LocalNotificationCenter::shared().removeObserver(token);
}

void BWManifestResultsController::observe(std::string name, std::function<void(const plat::ValueRef&)> callback) {
  tokens_.push_back(plat::LocalNotificationCenter::shared().addObserver(
      std::move(name), [callback](const std::string&, const plat::ValueRef& info) { callback(info); }));
}

void BWManifestResultsController::setManifest(std::shared_ptr<RWPlayerManifest> manifest) {
  manifest_ = std::move(manifest);
  if (manifest_) {
    int64_t identity = manifest_->identity();
    // Captures the identity rather than the queue, so the observer does not keep the queue alive.
    // Changes posted by other queues are ignored.
    observe(RWPlayerManifest::kDidChangeNotification, [this, identity](const plat::ValueRef& info) {
      if (RWPlayerManifest::senderOf(info) == identity) _manifestDidChange();
    });
  }
  // Runs for a null queue too, which then publishes an empty list rather than an absent one.
  reloadData();
}

uint64_t BWManifestResultsController::startingIndexForDisplay() const {
  if (!manifest_) return 0;
  uint64_t index = manifest_->currentIndex();
  // With no current item the whole queue is shown.
  return index == RWPlayerManifest::kNone ? 0 : index;
}

void BWManifestResultsController::reloadData() {
  std::vector<BWResultsObject> rows;
  if (manifest_) {
    uint64_t n = manifest_->count();
    // With 5 items and current index 2, rows 0 to 2 are queue items 2 to 4. A start at or beyond
    // the count gives no rows.
    for (uint64_t i = startingIndexForDisplay(); i < n; ++i) rows.push_back(objectForItem(manifest_->objectAtIndex(i)));
  }
  setObjects(std::move(rows));
}

void BWManifestResultsController::_manifestDidChange() {
  std::weak_ptr<int> alive = alive_;
  plat::SerialQueue::main()->async([this, alive] {
    // Tested before the controller is touched: once it is destroyed the weak pointer has expired
    // and the queued reload does nothing.
    if (alive.lock()) reloadData();
  });
}

BWResultsObject BWManifestResultsController::objectForItem(const std::shared_ptr<RWPlayerItem>& item) {
  if (!item) return {};
  plat::ValueRef row = plat::Value::dictionary();
  row->setEntry("url", plat::Value::string(item->url()));
  row->setEntry("manifestIndex", plat::Value::int64(static_cast<int64_t>(item->manifestIndex())));
  // Title and episode are optional: without a value the key is left out rather than set to an
  // empty one.
  if (item->title()) row->setEntry("title", plat::Value::string(*item->title()));
  if (auto bw = std::dynamic_pointer_cast<BWPlayerItem>(item); bw && bw->episodeUuid())
    row->setEntry("episodeUuid", plat::Value::string(*bw->episodeUuid()));
  return BWResultsObject(row);
}
