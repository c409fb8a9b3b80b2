// BWNowPlayingResultsController: one row, the engine's current item (as the
// play-queue rows are), titled "UP_NEXT_SECTION_TITLE_NOW_PLAYING". Each
// change of item is one batch: a delete of the old row and an insert of the
// new one at (0, 0), sent at once on the posting (main) thread.
#pragma once

#include <memory>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWPlayerController;
class RWPlayerItem;

class BWNowPlayingResultsController : public BWResultsController {
 public:
  explicit BWNowPlayingResultsController(BWPlayerController& playerController);
  ~BWNowPlayingResultsController() override;

  void reloadData() override;
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const override;
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const override;
  uint64_t numberOfObjectsInSection(uint64_t section) const override;
  std::optional<std::vector<BWResultsObject>> allObjects() const override;
  const std::shared_ptr<RWPlayerItem>& currentItem() const { return currentItem_; }

 private:
  BWPlayerController& playerController_;
  std::shared_ptr<RWPlayerItem> currentItem_;
  plat::LocalNotificationCenter::Token token_ = 0;
};
