// GXUnifiedCellLocationProviderLogic: the decision core of the unified cell
// location provider. From the current cells it decides where each cell's
// location comes from (the network location service's caches or the cell
// tiles), whether the location server must be asked, which one location is
// published, and what follows a published fix (the diagnostic dialog, the cell
// tile downloads around it, the delayed propagation timer).
//
// The logic keeps no state: everything it needs comes through
// ICellLocationProvider, which the provider implements (and tests implement
// on their own). handleCellRefresh runs in the provider's silo with the
// provider's lock held; the transmit status and the tile download requests
// are the only calls it makes itself (to the telephony service, when it runs,
// and one-way to the vended "GXTilesManager", when it exists).
//
// Choosing among candidates: the candidates are sorted with `isBefore` and the
// last one is published. Candidates without a location sort first, so the
// choice is always the best located candidate when there is one (a located
// serving cell beside an unlocated neighbour is published); then area-level
// before cell-level, then LTE before the other technologies, then the more
// precise first; what these leave equal orders by type and by the cell's own
// ordering, so the order is a strict weak one.
//
//   GXUnifiedCellLocationProviderLogic::handleCellRefresh(provider, provider.cells(), provider.lastLocation());
#pragma once

#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXCell.h"

using GXCellVector = std::vector<GXCell>;

class GXUnifiedCellLocationProviderLogic {
 public:
  // How closely a stored location matches a cell (the network location
  // service's levels): 0 none, 1 area, 2 cell, 3 full match.
  using BestMatchLevel = int32_t;
  static constexpr BestMatchLevel kMatchNone = 0;
  static constexpr BestMatchLevel kMatchArea = 1;
  static constexpr BestMatchLevel kMatchCell = 2;
  static constexpr BestMatchLevel kMatchFull = 3;

  // A Cell fix younger than this is not refreshed without a reason.
  static constexpr double kDelayWindow = 298;

  struct CellMatch {
    GXCell cell;
    BestMatchLevel matchLevel = kMatchNone;
    GXTypeLocation location;
    bool fromTilesManager = false;
  };

  class ICellLocationProvider {
   public:
    virtual ~ICellLocationProvider() = default;
    virtual void scheduleDelayedCellPropagation(double now) = 0;
    virtual BestMatchLevel getCellFromNetworkLocationProvider(const GXCell& cell, GXTypeLocation& location) = 0;
    virtual BestMatchLevel getCellFromTilesManager(const GXCell& cell, GXTypeLocation& location) = 0;
    virtual bool getCurrentCells() = 0;
    virtual bool hasLocationClients() = 0;
    virtual bool hasSpectatorClients() = 0;
    virtual void clearCellLocation() = 0;
    virtual void notifyLocation(const GXLocationProvider_Type::NotificationData& data) = 0;
    virtual bool queryCellLocations() = 0;
    virtual bool isRefreshForced() = 0;
    virtual bool isUseNetworkLocationProvider() = 0;
    virtual void showCellUIDialog(const GXCell& cell, const GXTypeLocation& location, bool isKnown) = 0;
    virtual void storeCellLocation(const GXCell& cell, const GXTypeLocation& location) = 0;
  };

  // `cells` is the provider's own current-cell vector, which getCurrentCells
  // refills first; `lastLocation` the location stored last.
  static void handleCellRefresh(ICellLocationProvider& provider, const GXCellVector& cells,
                                const GXTypeLocation& lastLocation);
  // Whether cells of the technology are located at all; an invalid
  // technology is an ERROR (with its notice) and false.
  static bool shouldBeQueried(int32_t rat);
  // A technology of a real cell: 0 to 7 or 9.
  static bool isValidRat(int32_t rat);
  // The order of the candidates (see the header comment).
  static bool isBefore(const CellMatch& a, const CellMatch& b);
};
