/*
 * Answers the playback interface one property at a time: title, album and artwork come from the
 * player item, while release date, description and the explicit marks go through episodeValue to
 * the library. A property that is unknown or has no answer yields an empty Metadata. Nothing read
 * is kept, so a later question sees the current state.
 */
#include "podcasts/Source/QTV/BWTVMediaItem.h"

#include "platform/media/Asset.h"
#include "platform/ui/TVMetadataKeys.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/QTV/BWTVImageLoader.h"

namespace Keys = plat::ui::TVMetadataKeys;
using plat::Value;
using plat::ValueRef;

// The cast reads the member, not the parameter, which has been moved from by then; this relies on
// playerItem_ being declared before bwItem_. For an item of another kind bwItem_ is null.
BWTVMediaItem::BWTVMediaItem(std::shared_ptr<RWPlayerItem> playerItem)
    : playerItem_(std::move(playerItem)), bwItem_(std::dynamic_pointer_cast<BWPlayerItem>(playerItem_)) {}

std::string BWTVMediaItem::mediaItemURL() const { return playerItem_ ? playerItem_->url() : std::string(); }

// An entry without a player item equals nothing, not even itself.
bool BWTVMediaItem::isEqualToMediaItem(const plat::ui::TVMediaItem& other) const {
  auto o = dynamic_cast<const BWTVMediaItem*>(&other);
  if (!o || !playerItem_ || !o->playerItem_) return false;
  return playerItem_->isEqual(*o->playerItem_);
}

ValueRef BWTVMediaItem::episodeValue(const std::function<ValueRef(const BWEpisode&)>& read) const {
  if (!bwItem_ || !bwItem_->episodeUuid() || bwItem_->episodeUuid()->empty()) return nullptr;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  if (!ctx) return nullptr;
  ValueRef out;
  const std::string uuid = *bwItem_->episodeUuid();
  // The call waits for the block, which is why it may write to a local by reference. The episode
  // is used only inside the block; what leaves it is the plain value made by `read`.
  ctx->performAndWait([&] {
    if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid)) out = read(e);
  });
  return out;
}

plat::ui::TVMediaItem::Metadata BWTVMediaItem::mediaItemMetadataForProperty(const std::string& property) const {
  Metadata m;
  if (!playerItem_) return m;
  auto text = [](const std::optional<std::string>& s) { return s ? Value::string(*s) : nullptr; };
  if (property == Keys::kAlbum) {
    // A podcasts item gives its subtitle as the album, while kSubtitle below gives the album
    // itself.
    m.value = bwItem_ ? Value::string(bwItem_->subtitle()) : text(playerItem_->album());
  } else if (property == Keys::kArtworkImageProxy) {
    // The `any` has to hold exactly a shared_ptr of BWPlayerItem, the one type the image loader
    // recognises; other items end up with the default artwork.
    std::any object = bwItem_ ? std::any(bwItem_) : std::any(playerItem_);
    m.image = std::make_shared<plat::ui::TVImageProxy>(std::move(object), std::make_shared<BWTVImageLoader>(), 0);
  } else if (property == Keys::kTitle) {
    m.value = text(playerItem_->title());
  } else if (property == Keys::kSubtitle) {
    m.value = text(playerItem_->album());
  } else if (property == Keys::kContentRatingDomain) {
    m.value = Value::string(Keys::kRatingDomainMusic);
  } else if (property == Keys::kContentRatingIsExplicitMusic) {
    // No answer when explicit content is not allowed or there is no episode uuid. Otherwise the
    // episode's flag, or false when the library has no such episode.
    if (bwItem_ && bwItem_->episodeUuid() && BWIsExplicitContentAllowed()) {
      m.value = episodeValue([](const BWEpisode& e) { return Value::boolean(e.isExplicit()); });
      if (!m.value) m.value = Value::boolean(false);
    }
  } else if (property == Keys::kContentRating) {
    // Unlike the flag above, this text does not depend on whether explicit content is allowed. An
    // episode that is not explicit gets no rating.
    m.value = episodeValue([](const BWEpisode& e) {
      return e.isExplicit() ? Value::string(RWLocalization::string("QTV_EXPLICIT")) : nullptr;
    });
  } else if (property == Keys::kDateReleased) {
    m.value = episodeValue([](const BWEpisode& e) { return Value::date(e.pubDate()); });
  } else if (property == Keys::kLongDescription) {
    m.value = episodeValue([](const BWEpisode& e) { return Value::string(e.bestDescription()); });
  } else if (property == Keys::kContainsClosedCaptions) {
    auto asset = playerItem_->existingAsset();
    // The answer is true or none; a missing track is not reported as false.
    if (asset && asset->hasLegibleTrack()) m.value = Value::boolean(true);
  }
  return m;
}
