// BWPlaylistSettingsUpcomingViewController: the upcoming episodes one
// podcast gives a station (BWPlaylistGroupByPodcastDetailViewController)
// under the podcast's header, made from the podcast's station settings
// object alone (also when restored, under "settingsUuid").
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWDetailViewController.h"

class BWPlaylistGroupByPodcastDetailViewController;

class BWPlaylistSettingsUpcomingViewController : public BWDetailViewController {
  PLAT_UI_CLASS(BWPlaylistSettingsUpcomingViewController)
 public:
  static constexpr const char* kSettingsUuidKey = "settingsUuid";

  explicit BWPlaylistSettingsUpcomingViewController(std::string settingsUuid);
  // None without a settings uuid.
  static std::shared_ptr<BWPlaylistSettingsUpcomingViewController> restore(const plat::ValueRef& coder);

  const std::string& settingsUuid() const { return settingsUuid_; }
  const std::string& playlistUuid() const { return playlistUuid_; }
  bool subscribed() const { return subscribed_; }
  std::shared_ptr<BWEpisodeListViewController> newListController() override;
  void setupNewListController(BWPlaylistGroupByPodcastDetailViewController& list);
  void encodeRestorableState(plat::Value::Dict& out) override;
  // Loads the view first, so a saved list is restored into the configured
  // one rather than hosted beside it.
  void decodeRestorableState(const plat::ValueRef& state) override;
  bool metricsEnabled() const { return false; }

 private:
  void setupWithSettingsUuid(const std::string& uuid);

  std::string settingsUuid_, playlistUuid_;
  bool subscribed_ = false;
};
