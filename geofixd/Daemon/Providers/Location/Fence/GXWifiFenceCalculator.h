// GXWifiFenceCalculator: chooses the access points that watch a fence through
// the Wi-Fi background scanner, and the lists of combined fences it works on.
//
// Per fence (calculate): a grid of n x n tiles over the fence's bounding box,
// the access points the Wi-Fi location data places around it (2.4 GHz only,
// best weighted score first), chosen sweep by sweep under per-tile limits
// that grow each sweep, and after each sweep a coverage score: how likely a
// scan at each tile centre sees at least one chosen access point. A sweep
// that chooses nothing ends the sweeps.
//
// Per group (calculateGroup): one budget shared by all fences of the group,
// a channel filter from the channels of their expected access points, the
// associated and currently seen access points as exit networks when a fence
// is watched for exit, and halving the stored score of a seen access point
// whose stored location the current fix contradicts. The entry and exit
// maps are keyed by the compact MAC text; an access point is in at most one.
//
// Combined fences: a client fence joins the first combined fence of the list
// whose first member lies within 35 m of its centre and that is alike (both
// fine, both large, or alike in being fine, in being large and in reference
// frame); finishing the list gives each the mean centre of its members and
// its largest radius.
//
// Settings are read once per process on the first construction. No lock of
// its own: a calculator belongs to its caller's silo; the access point
// service serialises the database work. Records with coordinates or fence
// texts go to the log file only.
//
//   std::vector<GXWifiFenceCalculator> group;
//   group.emplace_back(0, -1);
//   if (!group.back().calculate(service, fence, isExit, false)) group.pop_back();
//   GXWifiFenceCalculator::sortCalculatorGroup(here, group);
//   GXWifiFenceCalculator(0, -1).calculateGroup(service, group, 180, seen, associated, entry, exit, here, 0.97);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"
#include "geofixd/Shared/GXWifiService_Type.h"

class GXWifiAccessPointLocationService;

// The sort key of an access point from its uncertainty (metres) and score:
// -1 without a positive uncertainty or with a negative score; the full score
// to 30 m, falling linearly to a tenth of it at 570 m and beyond.
float calculateWeightedScore(float uncertainty, float score);

class GXWifiFenceCalculator {
 public:
  static constexpr int32_t kMaxChannel = 165;

  struct Score {
    uint64_t numOfAps = 0;  // how many of the first chosen access points were scored
    double score = -1;      // (min + avg) / 2
    double min = -1;
    double max = -1;
    double avg = -1;
  };

  struct GridTile {
    double north = 0, west = 0, south = 0, east = 0;
    double centerLatitude = 0, centerLongitude = 0;
    uint32_t numAPs = 0;
    uint32_t maxAPs = 0;
    double distanceFromCenter = 0;  // metres from the tile centre to the fence centre
  };

  struct ChannelWeight {
    uint32_t channel = 0;
    float weight = 0;
  };
  using ChannelHistogram = std::vector<ChannelWeight>;
  // Compact MAC text -> access point, ordered by the text.
  using APLocationMap = std::map<std::string, GXWifiAPLocation>;
  using Group = std::vector<GXWifiFenceCalculator>;

  // The process-wide settings (defaults until the first construction).
  struct Settings {
    bool debug = true;
    bool debugVerbose = false;
    int32_t minNumAPs = 30;
    double stdFactorMeters = 25.0;
    double radiusFactor = 25.0;
    double maxFenceRadius = 150.0;
    int32_t maxChosenAPs = 180;
    double maxApsPerTileFactor = 4.5;
    double significantScoreUpdateThresh = 0.005;
    int32_t groupWeightForExit = 4;
    int32_t minApsPerFence = 1;
    int32_t defaultMaxChannelSetSize = 4;
    uint32_t defaultChannelFilter = 0;
    int32_t apsScoreFilter = -1;
    std::string blackListedAp;
  };
  static const Settings& settings();
  static void initStaticGlobals();

  GXWifiFenceCalculator(uint32_t channelFilter, int32_t maxChannelSetSize);
  virtual ~GXWifiFenceCalculator() = default;
  GXWifiFenceCalculator(const GXWifiFenceCalculator&) = default;
  GXWifiFenceCalculator& operator=(const GXWifiFenceCalculator&) = default;
  GXWifiFenceCalculator(GXWifiFenceCalculator&&) = default;
  GXWifiFenceCalculator& operator=(GXWifiFenceCalculator&&) = default;

  // False when the fence is unusable (radius not positive, or a tile size
  // that does not come out positive); true otherwise, also without any
  // expected access point (then nothing is chosen or scored).
  bool calculate(GXWifiAccessPointLocationService& service, const GXFenceManager_Type::Fence& fence,
                 bool isMonitorForExit, bool forceFetchingExpectedAps);
  // Scores all of fChosenAPs and appends the score; false when none is chosen.
  bool addScore();
  // Fills score, min, max and avg for the first numOfAps chosen access points.
  bool calculateScore(Score& score) const;
  // The score at fChosenScoreIndex; without one an ERROR and an empty score.
  const Score& getChosenGroupScore() const;

  static double distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2);

  // ---- the group step ----
  static void sortCalculatorGroup(const GXTypeLocation& location, Group& group);
  static uint32_t calculateChannelHistogram(const Group& group, ChannelHistogram& histogram);
  static bool addAPToOutput(const GXWifiAPLocation& ap, bool isExit, APLocationMap& entry, APLocationMap& exit,
                            uint32_t budget, uint32_t channelFilter, const char* reason);
  // Whether the group can be monitored this way.
  bool calculateGroup(GXWifiAccessPointLocationService& service, Group& group, uint32_t budget,
                      const std::vector<GXWifiService_Type::AccessPoint>& currentlySeen,
                      const std::optional<GXWifiService_Type::AccessPoint>& associated, APLocationMap& entry,
                      APLocationMap& exit, const GXTypeLocation& location, double minScore);
  static bool calculateSingleFence(GXWifiAccessPointLocationService& service, double latitude, double longitude,
                                   double radius, bool isExit, APLocationMap& entry, APLocationMap& exit);

  // ---- combined fence lists ----
  // Centres closer than this to a group's first member may join it.
  static constexpr double kCombineDistance = 35.0;

  // Always true.
  static bool addFenceToCombinedList(GXFenceManager_Type::CombinedFencesList& list,
                                     const GXFenceManager_Type::Fence& fence, bool isExit);
  // Removes the member (bundleId, name) registered for itself (no on-behalf
  // bundle) from the first group holding it, and the group once empty; true
  // when a member was removed.
  static bool removeFenceFromCombinedList(GXFenceManager_Type::CombinedFencesList& list, const std::string& bundleId,
                                          const std::string& name);
  // Centres and radii; stops at a group without members (logged). Always true.
  static bool finalizeCombinedFencesList(GXFenceManager_Type::CombinedFencesList& list);

  std::vector<GXWifiAPLocation> fExpectedAPs;
  GXFenceManager_Type::Fence fFence;
  std::vector<GXWifiAPLocation> fChosenAPs;
  std::vector<Score> fChosenAPsScores;
  int32_t fChosenScoreIndex = -1;
  double fLatitude = 0, fLongitude = 0;
  double fNorth = 0, fWest = 0, fSouth = 0, fEast = 0;
  std::vector<GridTile> fTiles;
  int32_t fNextStep = 1;
  bool fIsMonitorForExit = false;
  uint32_t fGroupWeight = 1;
  double fDistanceFromCurrentLocation = -1.0;
  int32_t fMaxChannelSetSize;
  uint32_t fChannelFilter;

 private:
  void runSweeps(uint32_t n, double tileWidth, double tileHeight);
};
