// GXAutopauseProvider: tells its clients whether location updates may pause
// (GXAutopauseProvider_Type), vended as "GXAutopauseProvider" in the silo
// "GXAutopauseProviderSilo" (GXAutopauseProviderAdapter).
//
// One provider per process, made when the service begins (create): the mock
// (GXAutopauseProviderMock) when the daemon setting
// "GXAutopauseProvider.Mock" is true, which publishes whatever state it is
// handed; otherwise the dummy (GXAutopauseProviderDummy), which never
// publishes. The provider that computes the state from locations and motion
// comes with the auto-pause calculator.
//
// A client that registers after a publication gets the kept last state.
// All provider code runs in the provider's silo; doSync reaches it from
// elsewhere (never from inside that silo).
//
//   GXAutopauseProvider::doSync([&](GXAutopauseProvider* p) {
//     if (auto* mock = dynamic_cast<GXAutopauseProviderMock*>(p)) mock->setState(state);
//   });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider_Type.h"

class GXAutopauseProvider : public GXNotifier<GXAutopauseProvider_Type::Notification,
                                              GXAutopauseProvider_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXAutopauseProvider*)>;

  explicit GXAutopauseProvider(std::shared_ptr<GXSilo> silo);
  ~GXAutopauseProvider() override;

  // Inside `silo`: the variant the settings choose.
  static std::unique_ptr<GXAutopauseProvider> create(std::shared_ptr<GXSilo> silo);
  // Runs `block` in the provider's silo and waits; false, without running
  // it, when the service is not available.
  static bool doSync(const Block& block);

  // The decimal value ("0").
  std::string notificationName(const GXAutopauseProvider_Type::Notification& notification) override;

 protected:
  // The registration hooks of the variants that compute nothing: a STATUS
  // record, and true.
  bool noteRegistration(bool registered, const GXAutopauseProvider_Type::Notification& notification);
};

namespace GXAutopauseProvider_Type {
class Client : public GXAutopauseProvider::Client {
 public:
  using GXAutopauseProvider::Client::Client;
  // A client of the vended provider whose callback runs in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXAutopauseProvider_Type
