// GXFenceManager_Type: the values region monitoring passes around: the fence
// (a client's circular region with the radius and accuracy monitoring uses),
// its statuses and monitor flags, the containers fences travel in, and the
// combined fence that stands for a group of nearby client fences.
//
// Identity and order. Two fences are the same fence when bundleId, name and
// onBehalfBundleId are equal; nothing else takes part (operator==). They are
// ordered by (onBehalfBundleId, bundleId, name), each compared as bytes
// (operator<), so one client fence is at most one entry of any ordered
// container of fences.
//
// Plain values: copied freely, own their strings, carry no lock; whoever
// holds a container guards it.
//
//   GXFenceManager_Type::Fence home("com.example.app", "home", 37.3318, -122.0312, 10, 50);
//   home.effectiveDistance;   // 100: raised to the minimum radius
//   GXLOG("Generic", kGXLogStatus, "%s\n", home.description().c_str());
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace GXFenceManager_Type {

enum FenceStatus : int32_t {
  kFenceStatusUnknown = -1,
  kFenceStatusInside = 0,
  kFenceStatusOutside = 1,
  kFenceStatusInvalid = 2,
};

// "(Unknown)", "(Inside)", "(Outside)", "(Invalid)"; "---" for any other value.
const char* statusName(int32_t status);

// Bits of Fence::monitorFlags, as the client's registration sets them.
enum MonitorFlags : uint64_t {
  kMonitorFlagNotifyOnEntry = 1,
  kMonitorFlagNotifyOnExit = 2,
  kMonitorFlagConservativeEntry = 4,
};

// Fences of smaller radius are monitored with this one (one bundle exempt).
constexpr double kMinimumFenceRadius = 100.0;
// The one bundle whose fences keep a radius below the minimum.
constexpr const char* kMinimumRadiusExemptBundle = "com.zarvo.store.Merrow";
// The centre of a key fence: the largest finite double.
constexpr double kKeyFenceCoordinate = 1.7976931348623157e308;

struct Fence {
  std::string bundleId;
  std::string onBehalfBundleId;
  std::string name;
  double latitude = 91.0;     // degrees; the default is out of range: unset
  double longitude = -181.0;  // degrees
  double distance = -1.0;                  // metres, as the client asked
  double effectiveDistance = -1.0;         // metres, what monitoring uses
  double desiredAccuracy = -1.0;           // metres, as the client asked
  double effectiveDesiredAccuracy = -1.0;  // metres, in [0, effectiveDistance]
  int32_t lastStatus = kFenceStatusUnknown;  // FenceStatus
  double lastDownloadTime = -1.0;          // reference seconds; -1 never
  double timestamp;                        // reference seconds of the record
  double changeTime = -1.0;                // reference seconds; -1 none
  int32_t events = 0;
  uint64_t monitorFlags = 0;               // MonitorFlags
  int32_t referenceFrame = 0;              // 2: the shifted map frame

  // Everything unset; timestamp now.
  Fence();
  // A registered (or stored) fence: effective radius and accuracy computed
  // from the client's values; timestamp now.
  Fence(std::string bundleId, std::string name, double latitude, double longitude, double distance,
        double desiredAccuracy);
  // A fence that names only its identity (for removal and look-ups).
  Fence(std::string bundleId, std::string name, std::string onBehalfBundleId);

  // The one-line text of every fence log record. Client strings are cut
  // with GXLogBounded, so what a client registers never grows a record.
  std::string description() const;
  // bundleId "/" name, each cut the same way: the fence in short log texts.
  std::string label() const;
};

// Identity only.
bool operator==(const Fence& a, const Fence& b);
inline bool operator!=(const Fence& a, const Fence& b) { return !(a == b); }
// (onBehalfBundleId, bundleId, name), bytewise.
bool operator<(const Fence& a, const Fence& b);

using FencesVector = std::vector<Fence>;
// A fence and its lastDownloadTime, by fence key.
using FenceDownloadMap = std::map<Fence, double>;

// A fence standing for a group of client fences; its own fence part
// describes the group.
struct CombinedFence : Fence {
  std::set<Fence> fences;
  bool isExit = false;      // sticky: once a member made it an exit group
  double latitudeSum = 0;   // degrees
  double longitudeSum = 0;  // degrees, each member's brought into [0, 360)
  double radius = 0;        // the largest member effectiveDistance
  double distanceFromCurrentLocation = -1.0;
  int32_t queryTag = -1;    // the pending nearby-data query; -1 none

  // An empty group: the key fence "CombinedFence" with empty name.
  CombinedFence();

  // Adds a member (one already present stays as it was, but its
  // coordinates count again in the sums).
  void addFence(const Fence& fence);
  // Removes the member with this identity; true when one was removed.
  bool removeFence(const std::string& bundleId, const std::string& name, const std::string& onBehalfBundleId);
  // Metres from the point to the first member's centre (to the group's own
  // centre, with a warning, when it has none).
  double distanceTo(double latitude, double longitude) const;
};

using CombinedFencesList = std::list<CombinedFence>;

}  // namespace GXFenceManager_Type
