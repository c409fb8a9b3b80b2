#include "geofixd/Shared/GXPowerAssertion.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/power/PowerAssertion.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/runloop/RunLoopTimer.h"

GXPowerAssertion::GXPowerAssertion(const char* name, uint64_t identifier, double timeout) : timeout_(timeout) {
  if (name) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%" PRIx64, identifier);
    name_ = std::string("com.zarvo.geofixd.") + name + suffix;
  }
}

GXPowerAssertion::~GXPowerAssertion() {
  assertion_.reset();
  transaction_.reset();
}

bool GXPowerAssertion::takePowerAssertion(const std::string& reason) {
  if (refCount_ > 0) {
    ++refCount_;
    GXLOG("Generic", kGXLogStatus, "Took, inc ref, %d, %s, thisReason, %s\n", refCount_, name_.c_str(),
          reason.c_str());
    return true;
  }
  std::string fullName = name_ + "(" + reason + ")";
  std::unique_ptr<plat::PowerAssertion> assertion =
      plat::PowerAssertion::create(plat::PowerAssertion::kPreventSystemSleep, fullName, timeout_);
  if (assertion) {
    assertion_ = std::move(assertion);
    refCount_ = 1;
    takenAt_ = plat::RunLoopTimer::referenceNow();
    transaction_ = plat::ProcessTransaction::create(reason);
  }
  GXLOG("Generic", kGXLogStatus, "%s, %s\n", refCount_ > 0 ? "Took" : "Fail", fullName.c_str());
  return refCount_ > 0;
}

bool GXPowerAssertion::releasePowerAssertion() {
  if (refCount_ <= 0) return false;
  --refCount_;
  if (refCount_ > 0) {
    GXLOG("Generic", kGXLogStatus, "Release power assertion, dec ref, %d, %s\n", refCount_, name_.c_str());
    return false;
  }
  assertion_.reset();
  transaction_.reset();
  double heldFor = plat::RunLoopTimer::referenceNow() - takenAt_;
  takenAt_ = 0;
  GXLOG("Generic", kGXLogStatus, "Release power assertion, %s, heldFor, %.2lf\n", name_.c_str(), heldFor);
  return true;
}

std::string GXPowerAssertion::description() const {
  bool held = refCount_ > 0;
  double heldFor = held ? plat::RunLoopTimer::referenceNow() - takenAt_ : 0.0;
  std::ostringstream out;
  out << "taken, " << (held ? 1 : 0) << ", count, " << refCount_ << ", heldFor, " << heldFor;
  if (name_.empty()) {
    out << ", id, NONE";
  } else {
    out << ", id, " << name_;
  }
  return out.str();
}
