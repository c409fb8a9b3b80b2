// GXPushServiceState: follows whether the platform's push service is
// connected.
//
// This platform has no push service, so no connection object can be made:
// construction logs an error ("no connection object") and the status callback
// is never called; isConnected() answers false with an error record. The
// object is owned by its creator; destroying it ends the observation.
//
//   auto push = std::make_unique<GXPushServiceState>([](bool connected) { ... });
//   bool connected = push->isConnected();
#pragma once

#include <functional>
#include <memory>

class GXPushServiceState {
 public:
  using StatusBlock = std::function<void(bool connected)>;

  // Would call `statusBlock` on the main run loop with each new connected
  // state; see above.
  explicit GXPushServiceState(StatusBlock statusBlock);
  ~GXPushServiceState();
  GXPushServiceState(const GXPushServiceState&) = delete;
  GXPushServiceState& operator=(const GXPushServiceState&) = delete;

  bool isConnected();

 private:
  StatusBlock fStatusBlock;
  // The connection to the push service; never made here.
  std::shared_ptr<void> fConnection;
};
