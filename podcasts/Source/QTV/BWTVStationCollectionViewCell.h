// BWTVStationCollectionViewCell: a station's tile, the artwork tile as it
// is, registered under its own name. Main thread.
#pragma once

#include <string>

#include "podcasts/Source/QTV/BWTVArtworkBaseCollectionViewCell.h"

class BWTVStationCollectionViewCell : public BWTVArtworkBaseCollectionViewCell {
  PLAT_UI_CLASS(BWTVStationCollectionViewCell)
 public:
  using BWTVArtworkBaseCollectionViewCell::BWTVArtworkBaseCollectionViewCell;

  static std::string reuseIdentifier() { return "BWTVStationCollectionViewCell"; }
};
