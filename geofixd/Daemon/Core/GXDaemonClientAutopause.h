// GXDaemonClientAutopause: automatic pausing of a session's location updates.
//
// Owned by its GXDaemonClient and used under the session lock. A client in
// the background whose kind of activity (activity type 2 vehicle, 3
// fitness, else other) the auto-pause provider says has stopped is paused
// once it has been in the background for the threshold
// ("GXDaemonClient.AutopauseThreshold", 900 s): its location delivery stops
// and it is told with kGXConnectionMessageAutopauseStatus. Pausing applies
// to modes 5 and above unless "AutoPauseOverride" is 1; below 5 only when
// the override is 2, or 3 with mode 2. A paused client stays paused until
// it comes to the foreground or loses its subscription or authorization:
// the provider's later verdicts never resume it. Nothing pauses before the
// provider's first notification since the last registration.
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Core/GXDaemonClient.h"

namespace GXAutopauseProvider_Type {
enum Notification : int32_t;
struct NotificationData;
class Client;
}  // namespace GXAutopauseProvider_Type

class GXDaemonClientAutopause {
 public:
  explicit GXDaemonClientAutopause(GXDaemonClient& session);
  ~GXDaemonClientAutopause();
  GXDaemonClientAutopause(const GXDaemonClientAutopause&) = delete;
  GXDaemonClientAutopause& operator=(const GXDaemonClientAutopause&) = delete;

  // The rules, over the session's mode and override.
  static bool isAutopauseApplicable(int32_t mode, int32_t override);
  static bool isAutopauseForcedOn(int32_t mode, int32_t override);
  bool isAutopauseApplicable() const;
  bool isAutopauseForcedOn() const;

  void checkPauseState();
  void onPauseNotification(int32_t clientNumber, const GXAutopauseProvider_Type::Notification& notification,
                           const GXAutopauseProvider_Type::NotificationData& data);
  void registerForAutopause();
  void unregisterForAutopause();
  void sendAutopauseStatusMessage(bool paused);

  bool isRegistered() const { return fRegistered; }
  bool pauseStateValid() const { return fPauseStateValid; }

 private:
  GXDaemonClient& fSession;
  // The provider's last verdicts: true means pause.
  bool fPauseOther = false;
  bool fPauseVehicle = false;
  bool fPauseFitness = false;
  bool fPauseStateValid = false;
  bool fRegistered = false;
  std::unique_ptr<GXAutopauseProvider_Type::Client> fAutopauseClient;
};
