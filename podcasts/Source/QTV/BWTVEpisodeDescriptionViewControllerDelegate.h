// BWTVEpisodeDescriptionViewControllerDelegate: told when the user asks the
// episode description screen for its episode to be played. Main thread.
#pragma once

class BWEpisode;
class BWTVEpisodeDescriptionViewController;

class BWTVEpisodeDescriptionViewControllerDelegate {
 public:
  virtual ~BWTVEpisodeDescriptionViewControllerDelegate() = default;
  virtual void episodeDescriptionViewController(BWTVEpisodeDescriptionViewController& controller,
                                                const BWEpisode& episode) = 0;
};
