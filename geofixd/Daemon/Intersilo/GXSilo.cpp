#include "geofixd/Daemon/Intersilo/GXSilo.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"

std::string GXSilo::debugDescription() const { return "GXSilo: " + identifier_; }

void GXSilo::assertInside() const { GXABSTRACT_AT(34); }
void GXSilo::assertOutside() const { GXABSTRACT_AT(39); }
bool GXSilo::isInside() const { GXABSTRACT_AT(34); }
std::shared_ptr<GXTimer> GXSilo::newTimer() { GXABSTRACT_AT(44); }
void GXSilo::async(std::function<void()>) { GXABSTRACT_AT(50); }
void GXSilo::sync(const std::function<void()>&) { GXABSTRACT_AT(55); }
// Queuing is always a correct answer; running in place is only quicker.
void GXSilo::runHereOrAsync(std::function<void()> block) { async(std::move(block)); }
void GXSilo::afterIntervalAsync(double, std::function<void()>) { GXABSTRACT_AT(60); }

std::shared_ptr<GXSilo> GXSilo::main() {
  // Made once, thread-safe, never destroyed.
  static std::shared_ptr<GXSilo>* silo = new std::shared_ptr<GXSilo>(GXDispatchSilo::createMain());
  return *silo;
}
