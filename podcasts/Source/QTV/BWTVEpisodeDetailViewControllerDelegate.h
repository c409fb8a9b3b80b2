// BWTVEpisodeDetailViewControllerDelegate: told when the user asks the
// episode detail pane for its episode to be played (Play/Pause while nothing
// plays). Main thread.
#pragma once

class BWEpisode;
class BWTVEpisodeDetailViewController;

class BWTVEpisodeDetailViewControllerDelegate {
 public:
  virtual ~BWTVEpisodeDetailViewControllerDelegate() = default;
  // The episode is null when the pane shows none.
  virtual void episodeDetailViewController(BWTVEpisodeDetailViewController& controller, const BWEpisode& episode) = 0;
};
