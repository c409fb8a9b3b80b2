// BWStationGroupByTableViewCell: one podcast of a station (its per-podcast
// settings): the episode playing now when it belongs to them, else their
// first episode, with its date and duration, an info button and the playing
// episode's place among them ("k of n"). While editing, the podcast's title
// and unplayed count. The row is enabled only with episodes and, outside
// editing, while the network is reachable or the episode shown is local.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Views/BWPodcastBaseTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCellDetailView.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

class BWPodcastPlaylistSettings;

class BWStationGroupByTableViewCell : public BWPodcastBaseTableViewCell {
  PLAT_UI_CLASS(BWStationGroupByTableViewCell)
 public:
  static constexpr double kInfoToCountGap = 22;

  explicit BWStationGroupByTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                         std::string reuseIdentifier = "");

  static double rowHeightForContentWidth(double width);
  static double verticalPadding();
  static plat::ui::Font detailFont();
  // The episode the player plays now (none without one).
  static std::optional<std::string> playingUuid();

  void setupCell() override;
  plat::ui::ViewRef detailContentView() override;
  const std::shared_ptr<BWPodcastTableViewCellDetailView>& podcastDetailView();
  const std::shared_ptr<BWTouchInsetsButton>& infoButton() const { return infoButton_; }
  const std::shared_ptr<plat::ui::Label>& countLabel() const { return countLabel_; }
  plat::ui::EdgeInsets adjustLayoutMargins() const override;

  // On the settings' context's queue.
  void updateWithSettings(const BWPodcastPlaylistSettings& settings);
  void updateEnabled();
  void updatePlaying();
  const std::vector<std::string>& episodeUUIDs() const { return episodeUUIDs_; }
  bool hasEpisodes() const { return hasEpisodes_; }
  bool hasAtLeast1LocalEpisode() const { return hasLocal_; }
  bool networkIsReachable() const { return reachable_; }
  void setNetworkIsReachable(bool reachable) { reachable_ = reachable; }
  void setInfoButtonBlock(std::function<void()> block) { infoBlock_ = std::move(block); }
  void infoButtonPressed();

  void layoutSubviews() override;
  // The dump's "enabled": whether the row can be chosen.
  void describe(plat::Value::Dict& out) const override;

 private:
  std::shared_ptr<BWPodcastTableViewCellDetailView> detail_;
  std::shared_ptr<BWTouchInsetsButton> infoButton_;
  std::shared_ptr<plat::ui::Label> countLabel_;
  std::vector<std::string> episodeUUIDs_;
  std::optional<std::string> playing_;
  bool hasEpisodes_ = false, hasLocal_ = false, reachable_ = false;
  std::function<void()> infoBlock_;
};
