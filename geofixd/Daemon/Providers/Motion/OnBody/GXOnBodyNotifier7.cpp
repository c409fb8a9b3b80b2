/*
 * Turns the coprocessor's on-body reports into notifications for this service's clients. The
 * dispatcher pointer doubles as the started flag: starting creates and registers it, stopping
 * unregisters and frees it. Starting and stopping expect the caller to hold fMutex, while incoming
 * records and parameters take the lock themselves.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier7.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCategory = "Generic";
}  // namespace

GXOnBodyNotifier7::GXOnBodyNotifier7(std::shared_ptr<GXSilo> silo, GXMotionCoprocessorInterface* coprocessor)
    : GXOnBodyNotifier(std::move(silo)), fCoprocessor(coprocessor) {}

// Stopping asserts that the lock is held, so it is taken here first. The registered dispatcher
// carries a raw pointer to this object and must not outlive it.
GXOnBodyNotifier7::~GXOnBodyNotifier7() {
  GXMutexGuard guard(fMutex);
  stopOnBodyDetection();
}

void GXOnBodyNotifier7::startOnBodyDetection() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // A repeated start keeps the one registration. Without a coprocessor no dispatcher is ever made,
  // so stopping returns early and never touches the null pointer.
  if (fCoprocessorDispatcher || fCoprocessor == nullptr) return;
  GXLOG(kCategory, kGXLogStatus, "Registering with Motion Coprocessor\n");
  fCoprocessorDispatcher = std::make_unique<GXMotionNotifier::SiloDispatcher<CoprocessorData>>(
      [](const CoprocessorData& data, void* info) {
        auto* self = static_cast<GXOnBodyNotifier7*>(info);
        self->fSilo->assertInside();
        self->onMotionCoprocessorData(data);
      },
      this, fSilo);
  // A spectator: it takes whatever the coprocessor reports and drives no rate.
  fCoprocessor->addDispatcher(GXMotionCoprocessorInterface::kNotificationOnBody, fCoprocessorDispatcher.get(), -1);
}

void GXOnBodyNotifier7::stopOnBodyDetection() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!fCoprocessorDispatcher) return;
  GXLOG(kCategory, kGXLogStatus, "Unregistering with Motion Coprocessor\n");
  // The coprocessor was handed a raw pointer, so the dispatcher is unregistered before it is
  // freed.
  fCoprocessor->removeDispatcher(GXMotionCoprocessorInterface::kNotificationOnBody, fCoprocessorDispatcher.get());
  fCoprocessorDispatcher.reset();
}

void GXOnBodyNotifier7::onMotionCoprocessorData(const CoprocessorData& data) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus,
        "onBodyStatusData->onBodyStatus,%d,onBodyStatusData->confidence,%d,onBodyStatusData->timestamp,%f\n",
        data.status, data.confidence, data.timestamp);
  notifyClientsWithData(GXOnBodyNotifier_Type::kNotificationOnBodyStatus,
                        {data.status, data.confidence, data.timestamp}, true, -1, false);
}

void GXOnBodyNotifier7::feedParams(const plat::ValueRef& dictionary) {
  GXMutexGuard guard(fMutex);
  if (fCoprocessor != nullptr) fCoprocessor->setOnBodyParameters(dictionary);
}
