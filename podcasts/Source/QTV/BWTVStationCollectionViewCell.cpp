/*
 * Registers the station tile's class with the artwork tile as base.
 */
#include "podcasts/Source/QTV/BWTVStationCollectionViewCell.h"

PLAT_UI_REGISTER_CLASS(BWTVStationCollectionViewCell, "BWTVArtworkBaseCollectionViewCell");
