#include "podcasts/Source/QTV/BWTVPodcastCollectionViewCell.h"

#include "podcasts/Source/Classes/Database/BWPodcast.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastCollectionViewCell, "BWTVArtworkBaseCollectionViewCell");

void BWTVPodcastCollectionViewCell::loadImageForKey(const std::string& key) {
  setImageKey(key);
  std::weak_ptr<BWTVPodcastCollectionViewCell> weak = std::static_pointer_cast<BWTVPodcastCollectionViewCell>(self());
  const plat::image::Size size = artworkSize();
  BWPodcast::fetchArtworkForPodcastUuid(
      key, size.width, size.height, [weak](plat::image::ImageRef image, const std::string& uuid, bool placeholder) {
        auto cell = weak.lock();
        // Only the artwork of the podcast the tile shows now.
        if (!cell || !cell->imageKey() || *cell->imageKey() != uuid) return;
        cell->artworkView()->setImage(image, uuid);
        cell->setShowingDefaultImage(placeholder);
        cell->setNeedsLayout();
      });
}
