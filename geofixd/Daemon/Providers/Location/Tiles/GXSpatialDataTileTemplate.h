// GXSpatialDataTileTemplate: the area search of the app recommendation tiles
// over the mapped file: every entry whose 2 x 2 block of sub-grid cells meets
// a search rectangle, found either by scanning the entries section or through
// the coarse index grid (section 8), plus the tile's regional entries placed
// at the search centre. Both ways find the same entries on a well-formed
// tile.
//
// Section headers, index records and entries are read in place and only
// where they lie inside the file, their section and the index grid; an
// index row or an entry number outside is passed over (and logged).
//
// Threading: getEntriesForArea takes no lock and changes no member (the
// tiles manager serialises calls with the Wi-Fi database mutex); traversals
// and clear run under the class mutex.
//
//   std::vector<GXTilesManager_Type::AppRecommendationEntry> found;
//   tile.getEntriesForArea(37.30, -122.05, 0.01, 0.01, true, true, found);
#pragma once

#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

template <class IndexEntry_T, class DataEntry_T>
class GXSpatialDataTileTemplate : public GXTileFileWithTraversal {
 public:
  GXSpatialDataTileTemplate(uint32_t tileType, BasicMutex& mutex, GXTileDownloadPolicy* downloadPolicy);
  ~GXSpatialDataTileTemplate() override;

  // The 20 x 20 self-check: the index search equals the linear scan.
  bool TEST_testBinarySearch(const char* path) override;
  void clear() override;
  void onTraversingSection(FILE* file, const GXTilesManager_Type::SectionHeader& section, const void* rawSection,
                           const TraverseDetails& details) override;

  // Appends (never empties) the entries meeting the rectangle, then the
  // regional entries when asked for.
  virtual void getEntriesForArea(double swLatitude, double swLongitude, double spanLatitude, double spanLongitude,
                                 bool isUseIndex, bool includeRegionalEntries, std::vector<DataEntry_T>& result);

  const std::vector<DataEntry_T>& entries() const { return fEntries; }
  const std::vector<DataEntry_T>& regionalEntries() const { return fRegionalEntries; }

 protected:
  std::vector<DataEntry_T> fEntries;
  std::vector<DataEntry_T> fRegionalEntries;
};
