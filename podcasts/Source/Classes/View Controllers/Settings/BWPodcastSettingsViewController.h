// BWPodcastSettingsViewController: one podcast's settings in two groups:
// "syncedSettings" (play order, sort order, subscription: the podcast's
// synced state, so each change marks the library for cloud sync) and
// "localSettings" (update interval, limit of episodes, deletion of played
// episodes: kept on this device, marking nothing). Every change is written
// at once on the library's main-or-private context and saved, then the
// delegate is told; subscribing also sends one store report (type 4,
// location "psst"). A write for a podcast the library no longer has changes
// nothing, marks nothing and tells no delegate.
//
// The 64-bit settings hold 4294967295 (the 32-bit pattern of -1) to follow
// the application default; the options list that choice first as
// "Default (%@)" with the default's title. The screen reads its podcast
// again after its own changes (but for play order, sort order and update
// interval), after a change of the watched defaults and after each sync
// run. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewControllerDelegate.h"
#include "podcasts/Source/QTV/BWTVGenericSettingsViewController.h"

class BWDefaultsChangeNotifier;

class BWPodcastSettingsViewController : public BWTVGenericSettingsViewController {
  PLAT_UI_CLASS(BWPodcastSettingsViewController)
 public:
  static constexpr uint64_t kDefaultMarker = 4294967295u;
  static constexpr uint64_t kAutoDownloadDefaultMarker = 2147483647u;
  static constexpr double kSectionHeaderHeight = 40;
  static constexpr const char* kSyncedGroup = "syncedSettings";
  static constexpr const char* kLocalGroup = "localSettings";

  // Refused: raises "BWWrongInitializer".
  BWPodcastSettingsViewController();
  explicit BWPodcastSettingsViewController(std::string podcastUuid,
                                           std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate = {});
  ~BWPodcastSettingsViewController() override;

  const std::string& uuid() const { return uuid_; }
  bool descriptionViewIsExpanded() const { return descriptionViewIsExpanded_; }
  std::shared_ptr<BWPodcastSettingsViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWPodcastSettingsViewControllerDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<BWSettingsGroup>& syncedSettingsGroup() const { return syncedGroup_; }
  const std::shared_ptr<BWSettingsGroup>& localSettingsGroup() const { return localGroup_; }
  const std::shared_ptr<BWOptionSetting>& playOrderSetting() const { return playOrder_; }
  const std::shared_ptr<BWOptionSetting>& sortOrderSetting() const { return sortOrder_; }
  const std::shared_ptr<BWSetting>& subscribedSetting() const { return subscribed_; }
  const std::shared_ptr<BWOptionSetting>& refreshIntervalSetting() const { return refreshInterval_; }
  const std::shared_ptr<BWOptionSetting>& limitUnplayedSetting() const { return limitUnplayed_; }
  const std::shared_ptr<BWOptionSetting>& deletePlayedEpisodesSetting() const { return deletePlayed_; }
  const std::shared_ptr<BWDefaultsChangeNotifier>& defaultsNotifier() const { return defaultsNotifier_; }

  std::vector<std::shared_ptr<BWSetting>> settingsForSyncedSettingsGroup() const;
  std::vector<std::shared_ptr<BWSetting>> settingsForLocalSettingsGroup() const;
  static std::string headerForOnThisDevice();
  void refreshSettings();
  static std::shared_ptr<BWOptionsDescription> optionsForRefreshInterval();
  static std::shared_ptr<BWOptionsDescription> optionsForLimitSetting();
  static std::shared_ptr<BWOptionsDescription> optionsForDeletePlayedEpisodes();
  static std::shared_ptr<BWOptionsDescription> optionsForDownloadEpisodes();
  // Empty for a value without a title.
  static std::string stringForUpdateInterval(int64_t value, bool shortTitle, int64_t defaultValue);
  static std::vector<std::string> updateIntervalOptionArray(bool shortTitle, int64_t defaultValue);
  static std::vector<uint64_t> updateIntervalOptionValues();
  static std::string deletePlayedText(int64_t value);
  virtual void addPodcastInfoViewHeader() {}
  virtual void updateNotificationSettingsToMatchSubscription(bool) {}

  // The writes (callable by code too).
  void updatePlayOrder(bool newestToOldest);
  void updateSort(bool ascending);
  void updateSubscription(bool subscribed);
  void updateNotifications(bool notifications);
  void updateIntervalSettingChanged(uint64_t interval);
  void updateEpisodeLimit(int64_t limit);
  void updateDeletePlayedEpisodes(int64_t value);
  // Before deletion is turned on: asks what becomes of the podcast's played
  // downloads (kept as saved episodes, or left to be deleted), then runs the
  // completion; with none of them, runs it at once.
  static void promptToTurnOnRemovePlayedEpisodesForPodcast(const std::string& podcastUuid,
                                                               std::function<void()> completion);

  void syncControllerOperationCompleted() override;
  std::string metricsName() const { return "PodcastSettings"; }
  plat::ValueRef metricDataSource() const override;
  void podcastInfoViewDidExpand(double height);
  void podcastInfoViewWasTapped() { descriptionViewIsExpanded_ = true; }

  std::optional<double> heightForHeader(plat::ui::TableView&, int64_t) override { return kSectionHeaderHeight; }
  void viewWillTransitionToSize(plat::image::Size size, plat::ui::TransitionCoordinator& coordinator) override;

 protected:
  void viewDidLoad() override;
  void setupView();

 private:
  // Runs the write on the podcast when the library has it; false when not.
  bool writePodcast(const std::function<void(class BWPodcast&)>& write);

  std::string uuid_;
  bool descriptionViewIsExpanded_ = false;
  std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate_;
  std::shared_ptr<BWSettingsGroup> syncedGroup_, localGroup_;
  std::shared_ptr<BWOptionSetting> playOrder_, sortOrder_;
  std::shared_ptr<BWSetting> subscribed_;
  std::shared_ptr<BWOptionSetting> refreshInterval_, limitUnplayed_, deletePlayed_;
  std::shared_ptr<BWDefaultsChangeNotifier> defaultsNotifier_;
};
