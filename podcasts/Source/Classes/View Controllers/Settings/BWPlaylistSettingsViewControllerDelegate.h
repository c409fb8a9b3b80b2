// BWPlaylistSettingsViewControllerDelegate: told of each change the station
// settings screen wrote.
#pragma once

class BWPlaylistSettingsViewController;

class BWPlaylistSettingsViewControllerDelegate {
 public:
  virtual ~BWPlaylistSettingsViewControllerDelegate() = default;
  virtual void playlistSettingsDidChangeSetting(BWPlaylistSettingsViewController& screen) = 0;
  // The station's ungrouped-list flag, as it now is.
  virtual void playlistSettingsDidChangeLayout(BWPlaylistSettingsViewController& screen, bool ungrouped) = 0;
};
