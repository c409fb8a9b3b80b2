// BWChapterResultsController: the time chapters of the engine's current
// item, titled "UP_NEXT_SECTION_TITLE_CHAPTERS". A row is a chapter as a
// value (title, time, duration). Every load of the item's chapters replaces
// all rows in one batch: deletes from row 0 up, then inserts.
#pragma once

#include <memory>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWPlayerController;
class RWPlayerItem;
class RWPlayerChapterInfo;

class BWChapterResultsController : public BWResultsController {
 public:
  explicit BWChapterResultsController(BWPlayerController& playerController);
  ~BWChapterResultsController() override;

  void reloadData() override;
  void didLoadChapters();
  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const override;
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const override;
  uint64_t numberOfObjectsInSection(uint64_t section) const override;
  std::optional<std::vector<BWResultsObject>> allObjects() const override;
  const std::shared_ptr<RWPlayerItem>& currentItem() const { return currentItem_; }

  static BWResultsObject objectForChapter(const RWPlayerChapterInfo& chapter);

 private:
  BWPlayerController& playerController_;
  std::shared_ptr<RWPlayerItem> currentItem_;
  std::vector<BWResultsObject> chapters_;
  plat::LocalNotificationCenter::Token itemToken_ = 0;
  plat::LocalNotificationCenter::Token chaptersToken_ = 0;
};
