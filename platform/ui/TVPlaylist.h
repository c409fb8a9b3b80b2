// plat::ui::TVPlaylist: the base of a TV play list, the queue the TV
// playback interface shows: its items (the whole list, the active part,
// what comes up), the current item and its indices, moves to the next or
// previous item, and what the list supports. A subclass answers from its
// own queue; the base answers an empty list. Change notices (notices())
// name the property, "upcomingItems" among them. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/TVChangeNotices.h"
#include "platform/ui/TVMediaItem.h"

namespace plat::ui {

class TVPlaylist {
 public:
  enum Direction : int64_t { kForward = 0, kBackward = 1 };

  virtual ~TVPlaylist() = default;

  virtual std::vector<TVMediaItemRef> activeList() { return {}; }
  virtual std::vector<TVMediaItemRef> upcomingItems() { return {}; }
  virtual int64_t activeListIndex() { return 0; }
  // Counted from 1.
  virtual int64_t currentIndex() { return activeListIndex() + 1; }
  virtual uint64_t count() { return 0; }
  virtual TVMediaItemRef currentMediaItem() { return nullptr; }
  virtual TVMediaItemRef nextMediaItem() { return nullptr; }
  virtual TVMediaItemRef previousMediaItem() { return nullptr; }
  virtual bool moreItemsAvailable(int64_t /*direction*/) { return false; }
  virtual std::string name() { return {}; }
  virtual bool shuffleEnabled() { return false; }
  virtual bool supportsShuffle() { return false; }
  virtual bool supportsRepeat() { return false; }
  virtual int64_t repeatMode() { return 0; }

  // What the list does after its last item.
  int64_t endAction() const { return endAction_; }
  void setEndAction(int64_t action) { endAction_ = action; }

  TVChangeNotices& notices() { return notices_; }

 private:
  int64_t endAction_ = 0;
  TVChangeNotices notices_;
};

}  // namespace plat::ui
