// BWTVPodcastCollectionViewCell: a podcast's tile: its artwork is the
// library's (stored, or the placeholder while the library downloads it),
// taken only while the answered uuid is still the tile's key. Main thread.
#pragma once

#include <string>

#include "podcasts/Source/QTV/BWTVArtworkBaseCollectionViewCell.h"

class BWTVPodcastCollectionViewCell : public BWTVArtworkBaseCollectionViewCell {
  PLAT_UI_CLASS(BWTVPodcastCollectionViewCell)
 public:
  using BWTVArtworkBaseCollectionViewCell::BWTVArtworkBaseCollectionViewCell;

  static std::string reuseIdentifier() { return "BWTVPodcastCollectionViewCell"; }

  // The key is a podcast uuid.
  void loadImageForKey(const std::string& key) override;
  // The library's answer: taken only for the uuid the tile shows now.
  void didFetchArtwork(const plat::image::ImageRef& image, const std::string& uuid, bool placeholder);
};
