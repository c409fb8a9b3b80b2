// GXTilesManagerServerAppRecommendationResult: one application recommended
// around a place, as the tiles server answers it: the store item, its age
// rating (100, 200, 300 or 600), whether it is a tourist application, its
// radius and ranks, and the centre and size (degrees) of the grid block the
// recommendation covers.
#pragma once

#include <cstdint>

struct GXTilesManagerServerAppRecommendationResult {
  bool touristApp = false;
  uint32_t ageRating = 0;
  uint32_t zenoId = 0;
  uint32_t effectiveRadiusMetersIfInstalled = 0;
  uint32_t heroAppRankInstalled = 0;
  uint32_t heroAppRankUnInstalled = 0;
  double latitude = 0;
  double longitude = 0;
  double spanLat = 0;
  double spanLon = 0;
};
