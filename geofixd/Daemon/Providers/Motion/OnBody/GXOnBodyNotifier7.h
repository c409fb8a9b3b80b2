// GXOnBodyNotifier7: the on-body service over the motion coprocessor (or its
// emulation): while a client is registered it follows the coprocessor's
// on-body status (notification 2) as a spectator and republishes each record
// unchanged as notification 0; parameter dictionaries go to the coprocessor's
// on-body interface, which configures its detector when they differ from the
// last ones sent.
//
// Threading: the silo, under the notifier's lock; the dispatcher copies each
// record into the silo.
//
//   auto n = std::make_unique<GXOnBodyNotifier7>(silo, GXMotionCoprocessorInterface::instance());
#pragma once

#include <memory>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier.h"

class GXOnBodyNotifier7 : public GXOnBodyNotifier {
 public:
  using CoprocessorData = GXMotionCoprocessorInterface::OnBodyUpdate;

  GXOnBodyNotifier7(std::shared_ptr<GXSilo> silo, GXMotionCoprocessorInterface* coprocessor);
  ~GXOnBodyNotifier7() override;

  void feedParams(const plat::ValueRef& dictionary) override;
  void startOnBodyDetection() override;
  void stopOnBodyDetection() override;
  // In the silo.
  void onMotionCoprocessorData(const CoprocessorData& data);

  // Inspection, in the silo.
  bool isStarted() const { return fCoprocessorDispatcher != nullptr; }

 private:
  GXMotionCoprocessorInterface* fCoprocessor;
  std::unique_ptr<GXMotionNotifier::SiloDispatcher<CoprocessorData>> fCoprocessorDispatcher;
};
