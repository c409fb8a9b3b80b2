// plat::ui::TVVideoSurface: a view of the TV playback interface that shows
// the platform media player's picture (or its subtitles). A playback
// object that renders through that player hands it to every surface the
// interface registered; the primary subtitle displayer gets it first.
#pragma once

#include <memory>

namespace plat::media {
class Player;
}

namespace plat::ui {

class TVVideoSurface {
 public:
  virtual ~TVVideoSurface() = default;
  virtual bool isPrimarySubtitleDisplayer() const = 0;
  virtual void setPlayer(std::shared_ptr<media::Player> player) = 0;
};

}  // namespace plat::ui
