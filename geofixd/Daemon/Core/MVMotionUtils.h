// MVMotionUtils: helpers shared by the motion library's client side and
// the daemon parts that may run there: synchronous request-reply exchanges
// with the daemon over the named channel, the motion-activity entitlement,
// the one-time privacy-consent request and the feature-availability query.
//
// Contract:
// - Every operation blocks its calling thread; none may be called on the
//   queue of the client end it uses. sendMessageWithReplySync uses a new
//   connection and a queue of its own per call, so any other thread may
//   call it.
// - Waits are bounded: 5 seconds for sendMessageWithReplySync, the given
//   time for sendMessageSync, the consent time-out for
//   kxpServiceMotionAccess. A handler may still run after its wait timed
//   out; it then touches only state it shares by ownership.
// - kxpServiceMotionAccess asks at most once per process.
//
// The platform's own-entitlement lookup and privacy-consent service are
// installed with setEntitlementReader / setConsentService. Without a reader
// a process is not entitled. The consent service installed from the start
// is pendingConsentService: the request waits, as pending, for the user's
// answer through `gx-consent` (the next post of
// "com.zarvo.kxp.access.changed"; no consent screen), within the time-out.
//
// - setUpMVLogging fills only the defaults layer: keys the user set win.
//
//   if (MVMotionUtils::featureAvailability("kMVFeatureStepCounting")) ...
//   plat::ValueRef answer = MVMotionUtils::sendMessageWithReplySync(
//       std::make_shared<GXConnectionMessage>("kMVFeatureStepCounting"));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geofixd/Daemon/Core/GXConnection.h"
#include "platform/value/Value.h"

class GXConnectionClient;
class GXConnectionMessage;

class MVMotionUtils {
 public:
  MVMotionUtils() = delete;

  // The reply's object (a dictionary), or none: time-out, no connection,
  // an empty reply or one without valid info.
  static plat::ValueRef sendMessageWithReplySync(const std::shared_ptr<GXConnectionMessage>& message);
  // True when the reply (or the empty one of a lost connection) came within
  // `seconds`; `handler` gets the reply, an empty pointer when there was none.
  static bool sendMessageSync(const std::shared_ptr<GXConnectionMessage>& message, GXConnectionClient& client,
                              double seconds, GXConnectionMessageHandler handler);
  static bool isMotionActivityEntitled();
  static void kxpServiceMotionAccess();
  static bool featureAvailability(const char* feature);
  // The user's caches folder, the main bundle's identifier, "Kinetra"
  // (no trailing slash; the identifier left out when there is no bundle).
  static std::string logDirectory();
  // Puts the motion log's defaults (folder, "Kinetra.log", both log levels
  // -1) into the motion settings and hands those settings to the logger.
  static void setUpMVLogging();

  // The running process's entitlement value by name; none when absent or
  // unreadable.
  using EntitlementReader = std::function<std::optional<plat::ValueRef>(const std::string& name)>;
  static void setEntitlementReader(EntitlementReader reader);
  // Asks for motion access and calls `answered` once the service recorded
  // the answer (on any thread).
  using ConsentService = std::function<void(std::function<void()> answered)>;
  static void setConsentService(ConsentService service, double timeoutSeconds = kConsentTimeoutSeconds);
  // Answers once "com.zarvo.kxp.access.changed" is posted after the request
  // (the registry is the daemon's to read); gives up at the time-out.
  static ConsentService pendingConsentService();

  static constexpr double kReplyTimeoutSeconds = 5.0;
  static constexpr double kConsentTimeoutSeconds = 30.0;
};
