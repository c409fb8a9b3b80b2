// BWPlaylistSelectPodcastListViewControllerSaveDelegate: told when the
// choose-podcasts sheet goes away, so its presenter reads the choice.
#pragma once

class BWPlaylistSelectPodcastListViewControllerSaveDelegate {
 public:
  virtual ~BWPlaylistSelectPodcastListViewControllerSaveDelegate() = default;
  virtual void saveNewPlaylists() = 0;
};
