/*
 * Fills a tile with a podcast's artwork by key. loadImageForKey records the key and then asks the
 * library; the answer comes back through didFetchArtwork, which drops it if the tile has since
 * moved to another key.
 */
#include "podcasts/Source/QTV/BWTVPodcastCollectionViewCell.h"

#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"

PLAT_UI_REGISTER_CLASS(BWTVPodcastCollectionViewCell, "BWTVArtworkBaseCollectionViewCell");

void BWTVPodcastCollectionViewCell::loadImageForKey(const std::string& key) {
  // Set before the fetch, since didFetchArtwork compares each answer with this key.
  setImageKey(key);
  std::weak_ptr<BWTVPodcastCollectionViewCell> weak = std::static_pointer_cast<BWTVPodcastCollectionViewCell>(self());
  const plat::image::Size size = artworkSize();
  BWPodcast::fetchArtworkForPodcastUuid(
      key, size.width, size.height, [weak](plat::image::ImageRef image, const std::string& uuid, bool placeholder) {
        if (auto cell = weak.lock()) cell->didFetchArtwork(image, uuid, placeholder);
      });
}

void BWTVPodcastCollectionViewCell::didFetchArtwork(const plat::image::ImageRef& image, const std::string& uuid,
                                                    bool placeholder) {
  // A tile reused from podcast A to B still gets A's answer; it stops here.
  if (!imageKey() || *imageKey() != uuid) return;
  artworkView()->setImage(image, placeholder ? BWConstants::kLibraryDefaultImageKey : uuid);
  setShowingDefaultImage(placeholder);
  setNeedsLayout();
}
