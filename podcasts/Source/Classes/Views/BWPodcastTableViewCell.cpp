/*
 * Fills a podcast row with title, unplayed count, badge and artwork. updateWithPodcast() starts
 * the artwork load and sets the texts; the image may arrive later, and the key stored in the cell
 * decides whether it still belongs there. prepareForReuse() clears that key along with the
 * contents.
 */
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"

PLAT_UI_REGISTER_CLASS(BWPodcastTableViewCell, "BWPodcastBaseTableViewCell");

namespace {

constexpr plat::image::Size kArtworkSize{BWPodcastBaseTableViewCell::kArtworkRequestSide,
                                         BWPodcastBaseTableViewCell::kArtworkRequestSide};

}  // namespace

BWPodcastTableViewCell::BWPodcastTableViewCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : BWPodcastBaseTableViewCell(style, std::move(reuseIdentifier)) {}

// Created on first use, so each caller goes through here and none finds it null.
const std::shared_ptr<BWPodcastTableViewCellDetailView>& BWPodcastTableViewCell::podcastDetailView() {
  if (!detail_) detail_ = View::make<BWPodcastTableViewCellDetailView>();
  return detail_;
}

plat::ui::ViewRef BWPodcastTableViewCell::detailContentView() { return podcastDetailView(); }

std::string BWPodcastTableViewCell::stringForDetailLabelWithPodcast(const BWPodcast& podcast) {
  const auto count = podcast.countOfUnplayedEpisodes();
  // An unknown count gives a single space, while a known count of zero still gets its own text.
  return count ? BWPodcastUtil::stringForUnplayedEpisodeCount(*count) : " ";
}

void BWPodcastTableViewCell::updateWithPodcast(const BWPodcast& podcast) {
  beginLoadingArtworkForKey(podcast.uuid());
  auto& detail = *podcastDetailView();
  // Titles are shown as plain text, never read as a format.
  detail.sourceTitleLabel()->setText(podcast.title());
  detail.sourceDetailLabel()->setText(BWPodcastUtil::stringForUnplayedEpisodeCount(podcast.countOfUnplayedEpisodes().value_or(0)));
  const int64_t newCount = podcast.countOfNewEpisodes().value_or(0);
  const bool dark = podcast.isDark();
  // No new episodes and not dark means no badge. Three new ones show "3", but a dark podcast shows
  // its symbol whatever the count.
  setShowsBadge(newCount != 0 || dark);
  if (showsBadge()) {
    badgeView()->setDark(dark);
    badgeView()->setBadgeValue(dark ? RWLocalization::string("GONE_DARK_SYMBOL") : std::to_string(newCount));
  }
  detail.updateFonts();
  detail.setNeedsLayout();
  setNeedsLayout();
}

void BWPodcastTableViewCell::beginLoadingArtworkForKey(const std::string& key) {
  // Stored before any lookup, since the late callback compares its key with this one.
  podcastKey_ = key;
  auto store = BWImageStore::defaultStore();
  const auto& imageView = sourceImageView();
  if (auto image = store->imageInMemoryForKeySize(key, kArtworkSize)) {
    imageView->setImage(image, key);
    return;
  }
  // The default image goes in only when nothing is showing, so refreshing a visible cell keeps its
  // present artwork until the new one arrives.
  if (!imageView->image())
    imageView->setImage(store->imageForKeySize(BWConstants::kLibraryDefaultImageKey, kArtworkSize),
                        BWConstants::kLibraryDefaultImageKey);
  // Held weakly, so a pending load does not keep the cell alive.
  std::weak_ptr<BWPodcastTableViewCell> weak = std::static_pointer_cast<BWPodcastTableViewCell>(self());
  store->asyncImageForKeySize(key, kArtworkSize, 1, [weak](plat::image::ImageRef image, std::string returned) {
    auto cell = weak.lock();
    // A reused cell wants another key by now: its late artwork is dropped.
    if (!cell || !image || cell->podcastKey_ != returned) return;
    cell->sourceImageView()->setImage(image, returned);
  });
}

void BWPodcastTableViewCell::prepareForReuse() {
  BWPodcastBaseTableViewCell::prepareForReuse();
  podcastDetailView()->sourceTitleLabel()->setText("");
  podcastDetailView()->sourceDetailLabel()->setText("");
  // With no image left, the next podcast starts from the default artwork and not from this one's.
  sourceImageView()->setImage(nullptr);
  // Artwork still on its way for the old podcast no longer matches the key and is dropped.
  podcastKey_.clear();
}
