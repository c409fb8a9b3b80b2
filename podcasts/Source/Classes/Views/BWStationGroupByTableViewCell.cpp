/*
 * Turns the state of one podcast's settings into a table row and keeps that state for later
 * partial refreshes. updateWithSettings() takes a snapshot of the player's episode and of the
 * settings' episode uuids, picks the episode to show, then calls updateEnabled() and, outside
 * editing, updatePlaying(), which work from the stored members alone. setupCell() must run before
 * an update or a layout, because both use the count label without a null check. layoutSubviews()
 * places that label below the info button.
 */
#include "podcasts/Source/Classes/Views/BWStationGroupByTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"

PLAT_UI_REGISTER_CLASS(BWStationGroupByTableViewCell, "BWPodcastBaseTableViewCell");

BWStationGroupByTableViewCell::BWStationGroupByTableViewCell(plat::ui::TableViewCellStyle style,
                                                             std::string reuseIdentifier)
    : BWPodcastBaseTableViewCell(style, std::move(reuseIdentifier)) {}

double BWStationGroupByTableViewCell::rowHeightForContentWidth(double width) {
  // The artwork side is a fifth of the width, capped at kMaxArtworkSide: a width of 300 gives 60
  // unless the cap is lower. The margins added here are the same ones adjustLayoutMargins() sets
  // above and below, so change them together.
  return std::min(kMaxArtworkSide, std::round(0.2 * width)) + 2 * kVerticalMargin;
}

double BWStationGroupByTableViewCell::verticalPadding() {
  const double scale = plat::ui::TraitCollection::main().displayScale;
  const double scaled = FontBWAdditions::bw_scaledValueForValue(BWPodcastTableViewCellDetailView::titleFont(), 6);
  // Rounds up to a whole pixel and never goes below 6: at scale 2, a scaled value of 6.3 becomes
  // 12.6, then 13, then 6.5.
  return std::max(6.0, std::ceil(scaled * scale) / scale);
}

plat::ui::Font BWStationGroupByTableViewCell::detailFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle("caption1");
}

std::optional<std::string> BWStationGroupByTableViewCell::playingUuid() {
  auto player = BWPlayerController::sharedInstance();
  if (!player) return std::nullopt;
  auto item = player->currentItem();
  return item ? item->episodeUuid() : std::nullopt;
}

void BWStationGroupByTableViewCell::setupCell() {
  BWPodcastBaseTableViewCell::setupCell();
  // addInfoButton
  infoButton_ = View::make<BWTouchInsetsButton>();
  infoButton_->setImage(ImageBWAdditions::infoIcon(), plat::ui::controlstate::kNormal, "infoIcon");
  infoButton_->setTouchInsets({-15, -8, -15, -15});
  infoButton_->sizeToFit();
  // The handler holds a bare pointer to the cell, so the button must not send events after the
  // cell is gone.
  infoButton_->addTarget(this, "infoButtonPressed", [this](plat::ui::Control&) { infoButtonPressed(); },
                         plat::ui::controlevent::kTouchUpInside);
  setAccessoryView(infoButton_);
  // addCountLabel
  countLabel_ = View::make<plat::ui::Label>();
  countLabel_->setFont(detailFont());
  countLabel_->setTextColor(ColorBWAdditions::appTintColor().value_or(ColorBWAdditions::cellTextColor()));
  contentView()->addSubview(countLabel_);
  setShowsSeparator(false);
}

// Created on first request, so neither the base class nor a caller has to ask in a given order;
// each later call returns the same view.
const std::shared_ptr<BWPodcastTableViewCellDetailView>& BWStationGroupByTableViewCell::podcastDetailView() {
  if (!detail_) detail_ = View::make<BWPodcastTableViewCellDetailView>();
  return detail_;
}

plat::ui::ViewRef BWStationGroupByTableViewCell::detailContentView() { return podcastDetailView(); }

plat::ui::EdgeInsets BWStationGroupByTableViewCell::adjustLayoutMargins() const {
  const auto& m = superviewLayoutMargins();
  return {kVerticalMargin, m.left, kVerticalMargin, m.right};
}

void BWStationGroupByTableViewCell::updateWithSettings(const BWPodcastPlaylistSettings& settings) {
  // Stored for updatePlaying(), which does not ask the player again: a change of episode shows
  // after the next updateWithSettings().
  playing_ = playingUuid();
  auto ctx = settings.context();
  const BWEpisode playingEpisode = ctx && playing_ ? BWEpisode::episodeForUuid(*ctx, *playing_) : BWEpisode();
  const std::vector<BWEpisode> episodes = settings.episodes();
  episodeUUIDs_.clear();
  for (const BWEpisode& e : episodes) episodeUUIDs_.push_back(e.uuid());
  // The player may be on an episode of another podcast; the row ignores it unless its uuid is in
  // this list.
  const bool holdsPlaying =
      playing_ && std::find(episodeUUIDs_.begin(), episodeUUIDs_.end(), *playing_) != episodeUUIDs_.end();
  // Can still be a null episode, when the list is empty; the title is then nullopt and the last
  // branch below is taken.
  const BWEpisode shown = holdsPlaying ? playingEpisode : (episodes.empty() ? BWEpisode() : episodes.front());
  const std::optional<std::string> title = shown ? std::optional<std::string>(shown.title()) : std::nullopt;
  auto& detail = *podcastDetailView();
  const BWPodcast podcast = settings.podcast();
  detail.sourceTitleLabel()->setText(isEditing() ? (podcast ? podcast.title() : "") : title.value_or(""));
  hasEpisodes_ = !episodes.empty();
  // Looks at the shown episode alone: a local file for another episode of the list does not count.
  hasLocal_ = shown && shown.assetURL().has_value();
  // Needs hasEpisodes_ and hasLocal_ from this update, so it has to follow the two assignments
  // above.
  updateEnabled();
  if (isEditing()) {
    detail.sourceDetailLabel()->setText(BWPodcastUtil::stringForUnplayedEpisodeCount(int64_t(episodeUUIDs_.size())));
  } else if (title) {
    std::string text = DateBWAdditions::friendlyDisplayString(shown.pubDate());
    // A duration of zero adds neither the bullet nor a time, which leaves the date alone.
    if (shown.duration() > 0) text += " \u2022 " + StringBWAdditions::prettyStringWithDuration(shown.duration());
    detail.sourceDetailLabel()->setText(text);
    updatePlaying();
  } else {
    detail.sourceDetailLabel()->setText(RWLocalization::string("No New Episodes"));
    updatePlaying();  // a reused row would keep the count of the podcast it showed before
  }
  setNeedsLayout();
}

void BWStationGroupByTableViewCell::updateEnabled() {
  // An empty list disables the row in each mode. setNetworkIsReachable() only stores its flag, so
  // a caller has to run this afterwards for the row to change.
  setEnabled(hasEpisodes_ && (isEditing() || reachable_ || hasLocal_));
}

void BWStationGroupByTableViewCell::updatePlaying() {
  if (episodeUUIDs_.empty()) {
    countLabel_->setText("");
    return;
  }
  auto at = playing_ ? std::find(episodeUUIDs_.begin(), episodeUUIDs_.end(), *playing_) : episodeUUIDs_.end();
  // Positions count from 1: with the third of five playing, the offset is 2 and the label reads "3
  // of 5". When the playing episode is not in the list the row shows the first one, hence 1.
  const int64_t position = at == episodeUUIDs_.end() ? 1 : int64_t(at - episodeUUIDs_.begin()) + 1;
  countLabel_->setText(plat::text::format(RWLocalization::format("%@ of %@"), RWAccessibilityLocalizedNumber(position),
                                          RWAccessibilityLocalizedNumber(int64_t(episodeUUIDs_.size()))));
}

void BWStationGroupByTableViewCell::infoButtonPressed() {
  // Calling an empty std::function would throw, and the block is optional.
  if (infoBlock_) infoBlock_();
}

void BWStationGroupByTableViewCell::layoutSubviews() {
  // The base class lays out first, since the code below reads the info button's resulting
  // position.
  BWPodcastBaseTableViewCell::layoutSubviews();
  countLabel_->sizeToFit();
  const plat::image::Rect info = convertRectFrom(infoButton_->bounds(), infoButton_.get());
  const plat::image::Rect inContent = contentView()->convertRectFrom(info, this);
  const plat::image::Size count = countLabel_->frame().size;
  const double infoH = info.size.height;
  const double midY = bounds().size.height / 2;
  // Treats button, gap and label as one block centred on the row and takes the label's top within
  // it. With a height of 100, a button of 20 and a label of 14, the block is 56 tall, so y is 50 -
  // 28 + 20 + 22 = 64.
  const double y = midY - (infoH + kInfoToCountGap + count.height) / 2 + infoH + kInfoToCountGap;
  // Centres the label under the button. The button's rectangle was converted to the content view
  // first, because the accessory view and the label do not share a coordinate space.
  const double x = inContent.origin.x + inContent.size.width / 2 - count.width / 2;
  // Here y is still in the cell's coordinates, so it is converted before rounding; x already
  // belongs to the content view.
  countLabel_->setFrame({{RWRoundToPixel(x), RWRoundToPixel(contentView()->convertPointFrom({0, y}, this).y)}, count});
}

void BWStationGroupByTableViewCell::describe(plat::Value::Dict& out) const {
  BWPodcastBaseTableViewCell::describe(out);
  out["enabled"] = plat::Value::boolean(isEnabled());
}
