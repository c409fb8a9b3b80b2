/*
 * Applies what a client says about itself to its session. Handlers read the message's dictionary,
 * and where a claim needs an entitlement they check it before changing anything. Results go into
 * the shared fSession, and what concerns the client's record goes on to the client manager, which
 * may be null and is tested before use. Registration settles the name and the authorization mask,
 * so messages handled after it act under the name it chose. Flags set by one message can steer
 * another: an authorization request is routed by the extension flag.
 */
#include "geofixd/Daemon/Core/GXDaemonClientRegistrationHandlers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLocalization.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/apps/AppRegistry.h"

namespace {

constexpr const char* kCategory = "Generic";
// Covers more than the effective bundle named at registration: the Wristkit, proxy and
// received-location handlers ask for it too.
constexpr const char* kEffectiveBundleEntitlement = "com.zarvo.geofixd.effective_bundle";
constexpr const char* kPromptBehaviorEntitlement = "com.zarvo.geofixd.prompt_behavior";
constexpr const char* kUsageOracleEntitlement = "com.zarvo.geofixd.usage_oracle";
// A purpose is a sentence or two shown in a prompt; a longer text is refused,
// as every client's record lives in one store each start reads back whole.
constexpr size_t kMaxPurposeBytes = 4096;
constexpr const char* kBundleIdentifierKey = "kGXConnectionMessageBundleIdentifierKey";
constexpr const char* kBundlePathKey = "kGXConnectionMessageBundlePathKey";
constexpr const char* kClientSDKKey = "kGXConnectionMessageClientSDKKey";
constexpr const char* kEnabledKey = "kGXConnectionMessageEnabledKey";
// Read by two handlers: as the client's own purpose text, and as the reason of an in-use
// assertion.
constexpr const char* kPurposeKey = "kGXConnectionMessagePurposeKey";
constexpr const char* kStatusKey = "kGXConnectionMessageStatusKey";
// This key and the next are looked up in the client's bundle, not in its message.
constexpr const char* kWhenInUseUsageDescriptionKey = "GXLocationWhenInUseUsageDescription";
constexpr const char* kAlwaysUsageDescriptionKey = "GXLocationAlwaysUsageDescription";
// Assumed when a client sends no SDK. It lies below kUsageDescriptionRequiredSDK, so such a client
// is treated as an older one and may lack usage descriptions.
constexpr uint32_t kDefaultClientSDK = 0x20000;
constexpr uint32_t kUsageDescriptionRequiredSDK = 0x80000;

const char* resultText(int32_t result) { return GXClientRegistrationResultToString(result); }

// False for a null message or one whose info does not decode. The callers ignore the result and
// rely on the key lookup that follows to fail and be handled.
bool decodeInfo(const GXDaemonClient::MessageRef& message, GXNameValuePair& info) {
  return message && message->getNameValuePair(info);
}

// The message's kEnabledKey; false (logged) without one.
bool readEnabled(const GXDaemonClient::MessageRef& message, bool& enabled) {
  GXNameValuePair info;
  decodeInfo(message, info);
  if (info.get(kEnabledKey, enabled, -1)) return true;
  GXLOG_ERROR("Couldn't get value for key %s\n", kEnabledKey);
  return false;
}

// Any kind of file counts, and stat follows symbolic links. Every stat failure reads as absent,
// including a directory that may not be searched.
bool pathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Works in three stages: decide which identity the client registers under, derive the mask from
// that identity's bundle, then publish both to the session and the manager. The session lock is
// held throughout, so no other holder of it sees a new name with an old mask.
void GXDaemonClientRegistrationHandlers::handleMessageRegistration(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  GXNameValuePair info;
  decodeInfo(message, info);
  std::string bundleId;
  std::string bundlePath;
  uint32_t sdk = kDefaultClientSDK;
  // An empty string counts as not sent, so a client that sends both keys empty registers under its
  // own identity.
  const bool hasBundleId = info.get(kBundleIdentifierKey, bundleId, -1) && !bundleId.empty();
  const bool hasBundlePath = info.get(kBundlePathKey, bundlePath, -1) && !bundlePath.empty();
  if (!info.get(kClientSDKKey, sdk, -1)) sdk = kDefaultClientSDK;

  // These flags are separate because a client can be registered without masquerading: a claim to
  // something not installed is dropped, and the client goes on under its own name.
  bool isRegistered = false;
  bool masquerading = false;
  bool isWebApp = false;
  std::shared_ptr<const GXLocalization::Bundle> bundle;
  const std::string oldName = fSession.clientName.description();

  if (!fSession.peerResolved) {
    // Every unresolved peer shares the empty name and so one authorization
    // record: none of them may register.
    GXLOG_ERROR("Client with unresolved process %d cannot register\n", fSession.pid);
  } else if (hasBundleId || hasBundlePath) {
    bool entitled = false;
    // The return value says whether the check could be made, and entitled holds its answer. Both
    // must be true before the claimed bundle is even looked up.
    if (!fSession.checkEntitlement(kEffectiveBundleEntitlement, entitled)) {
      // Failed check: not registered.
    } else if (!entitled) {
      GXLOG_ERROR(
          "Client '%s' does not have required entitlement '%s' to set effective bundle identifier, '%s', or "
          "effective bundle, '%s'\n",
          oldName.c_str(), kEffectiveBundleEntitlement, GXLogBounded(bundleId).c_str(),
          GXLogBounded(bundlePath).c_str());
    } else if (hasBundleId) {
      // The identifier decides when both keys were sent; the path is then not used.
      std::optional<plat::apps::ApplicationRecord> app = plat::apps::findApplication(bundleId);
      if (!app && !plat::apps::findPlugin(bundleId)) {
        GXLOG_ERROR(
            "Client '%s' is attempting to masquerade as uninstalled app with effective bundle identifier '%s'\n",
            oldName.c_str(), GXLogBounded(bundleId).c_str());
        // Still registered, but the name is unchanged and no bundle is opened. Without
        // descriptions to read, the mask below becomes 5 for an SDK under 0x80000 or a system
        // service, otherwise 1.
        isRegistered = true;
      } else {
        GXClientManager_Type::Name name("", bundleId, "");
        GXLOG(kCategory, kGXLogStatus, "Client '%s' is setting effective bundle identifier to '%s'\n", oldName.c_str(),
              name.bundleId.c_str());
        fSession.setClientName(name);
        // Searches by the bundleId the session's name now holds, not by the string received, since
        // a plugin goes by its containing app.
        if (auto containing = plat::apps::findApplication(fSession.clientName.bundleId);
            containing && !containing->bundlePath.empty()) {
          bundle = GXLocalization::Bundle::open(containing->bundlePath);
        } else {
          // A search from position 0 can match only at the start, so this tests a prefix:
          // "com.zarvo.webapp.x" matches, "a.com.zarvo.webapp" does not.
          isWebApp = bundleId.rfind("com.zarvo.webapp", 0) == 0;
        }
        isRegistered = true;
        masquerading = true;
      }
    } else {
      if (!pathExists(bundlePath)) {
        GXLOG_ERROR("Client %s is attempting to masquerade as uninstalled app with effective bundle path <%s>\n",
                    oldName.c_str(), GXLogBounded(bundlePath).c_str());
        isRegistered = true;
      } else {
        GXClientManager_Type::Name name("", "", bundlePath);
        GXLOG(kCategory, kGXLogStatus, "Client '%s' is setting effective bundle path to '%s'\n", oldName.c_str(),
              bundlePath.c_str());
        if (name.isSystemService) {
          GXLOG(kCategory, kGXLogStatus, "Client '%s' is registering as a system service\n", oldName.c_str());
        }
        fSession.setClientName(name);
        // If the bundle cannot be opened the client stays registered and masquerading, but its
        // mask remains 0.
        bundle = GXLocalization::Bundle::open(bundlePath);
        isRegistered = true;
        masquerading = true;
      }
    }
  } else {
    if (!fSession.clientName.extensionId.empty()) {
      GXLOG(kCategory, kGXLogStatus, "Client '%s' is a plugin, auto-masquerading as its containing app\n",
            oldName.c_str());
    }
    // With no bundleId, or no application found for it, the client still registers; it merely has
    // no bundle in which usage descriptions could be found.
    if (!fSession.clientName.bundleId.empty()) {
      if (auto app = plat::apps::findApplication(fSession.clientName.bundleId); app && !app->bundlePath.empty()) {
        bundle = GXLocalization::Bundle::open(app->bundlePath);
      }
    }
    isRegistered = true;
  }

  // Sent for refused registrations as well, with an empty payload, so its arrival does not tell
  // the client that it was accepted.
  fSession.sendMessageWithPayload("kGXConnectionMessageRegistration", GXNameValuePair());

  // Bit 1 is the base of a registered client, bit 2 stands for a when-in-use description and bit 4
  // for an always description. A refused registration keeps 0.
  uint64_t mask = 0;
  // Tested before isRegistered, because a masquerading client is registered too and would
  // otherwise get the base bit without a bundle to back it. Web apps have no bundle to read and
  // get the fixed mask 3, that is 1 | 2.
  if (masquerading && !bundle) {
    if (isWebApp) {
      mask = 3;
    } else {
      GXLOG_ERROR("Could not access bundle for masquerading client %s\n", fSession.clientName.description().c_str());
    }
  } else if (isRegistered) {
    mask = 1;
    // Either a localized string or a plain info value is enough. Without a bundle nothing is
    // declared.
    auto declares = [&](const char* key) {
      if (bundle && (GXLocalization::instance()->copyStringFromBundle(bundle, key) || bundle->infoValue(key))) {
        return true;
      }
      return false;
    };
    if (declares(kAlwaysUsageDescriptionKey)) mask |= 4;
    if (declares(kWhenInUseUsageDescriptionKey)) mask |= 2;
    // Still 1 means neither key was found. Without keys, SDK 0x70000 gives 5 and SDK 0x80000 stays
    // at 1 with a log line. A client declaring only the when-in-use key has 3 by now and skips
    // this, whatever its SDK.
    if (mask == 1) {
      if (fSession.clientName.isSystemService || sdk < kUsageDescriptionRequiredSDK) {
        mask = 5;
      } else {
        GXLOG(kCategory, kGXLogStatus,
              "Client '%s' creates a location manager without any location usage-description key\n",
              fSession.clientName.description().c_str());
      }
    }
  }
  // The session takes the mask in every case, even where the manager's record is left alone below.
  fSession.allowableAuthorizationMask = mask;
  // Applications that could not be read (no descriptor left, an I/O error)
  // say nothing of the usage descriptions the client declares: a mask made
  // without them would forget the client's record and its authorization.
  const std::string& application = hasBundleId ? bundleId : fSession.clientName.bundleId;
  // An empty optional means the lookup itself failed, while a definite "not installed" holds a
  // value and lets the update proceed. An open bundle makes the question moot, and a client known
  // only by path has no application to ask about.
  const bool unread =
      !bundle && !application.empty() && !plat::apps::checkApplicationInstalled(application).has_value();
  if (unread)
    GXLOG_ERROR("Client '%s': the applications could not be read; its record is kept as it is\n",
                fSession.clientName.description().c_str());
  GXClientManager* manager = fSession.clientManager();
  // An unresolved peer has no record of its own to update. A refused
  // registration's empty mask would forget the client's record, and with it
  // the authorization the user gave it: a client naming a bundle it may not
  // name would wipe its own denial and be asked again.
  if (manager && fSession.peerResolved && !unread && isRegistered) {
    manager->updateClientAllowableAuthorizationMask(
        fSession.clientName, static_cast<GXVodeduzuZictionaryUtilitiesAuthorizationMask>(mask), &fSession);
    // Reached only when an entitled client's claim was accepted, so the name marked is the
    // effective one set above.
    if (masquerading) manager->markClientsAsAuthorized(fSession.clientName);
  }
  // Checked first so that the description is not built when the category is off. The session's
  // address serves as the tag, which is distinct only among sessions alive at the same time.
  if (GXLogIsEnabled("OpaqueTags", kGXLogStatus)) {
    const std::string printable = GXLogBounded(fSession.clientName.description());
    const auto tag = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&fSession));
    GX::Log::writeRecord("OpaqueTags", kGXLogStatus, __PRETTY_FUNCTION__, 0, "GXDaemonClient registered",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("client", printable, "tag", tag); });
  }
  // Name, mask and this flag must all be final before the status pass, which runs for refused
  // registrations too.
  fSession.registered = isRegistered;
  fSession.handleAuthorizationStatusChange();
}

// Both callers hold the session lock and ask this before they read the message, so a client
// without the entitlement is turned away whatever it sent.
bool GXDaemonClientRegistrationHandlers::mayChangePromptBehaviour() {
  bool entitled = false;
  if (!fSession.checkEntitlement(kPromptBehaviorEntitlement, entitled)) return false;
  if (entitled) return true;
  GXLOG_ERROR("Client %s does not have appropriate entitlement to change prompt behaviour\n",
              fSession.clientName.description().c_str());
  return false;
}

// A message without the enabled key leaves the earlier setting in place; it does not count as
// false.
void GXDaemonClientRegistrationHandlers::handleMessageAllowsLocationPrompts(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  bool enabled = false;
  if (!mayChangePromptBehaviour() || !readEnabled(message, enabled)) return;
  fSession.allowsLocationPrompts = enabled;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting location prompt allowed to %d\n",
        fSession.clientName.description().c_str(), enabled);
}

void GXDaemonClientRegistrationHandlers::handleMessageShowLocationPrompt(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  bool enabled = false;
  if (!mayChangePromptBehaviour() || !readEnabled(message, enabled)) return;
  // Consumed later: a watch extension's authorization request fetches and clears it to decide
  // whether to force the prompt.
  fSession.showLocationPrompt = enabled;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting location prompt show to %d\n",
        fSession.clientName.description().c_str(), enabled);
}

void GXDaemonClientRegistrationHandlers::handleMessageWatchdog() {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "received watchdog from client '%s'\n", fSession.clientName.description().c_str());
  // Shows that the client is alive; the manager drops sessions that stay silent.
  fSession.watchdogReceived = true;
}

void GXDaemonClientRegistrationHandlers::handleMessagePurpose(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  GXNameValuePair info;
  decodeInfo(message, info);
  std::string purpose;
  if (!info.get(kPurposeKey, purpose, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kPurposeKey);
    return;
  }
  // Counts bytes, not characters. Exactly 4096 is accepted; 4097 is refused, and no new purpose
  // reaches the manager.
  if (purpose.size() > kMaxPurposeBytes) {
    GXLOG_ERROR("Refusing a purpose of %zu bytes from '%s'\n", purpose.size(),
                fSession.clientName.description().c_str());
    return;
  }
  // Copied while the lock is held, because the session's name may change once it is released. The
  // manager is then called without the session lock, using only the copy.
  const GXClientManager_Type::Name name = fSession.clientName;
  guard.unlock();
  if (GXClientManager* manager = fSession.clientManager()) manager->setClientPurpose(name, purpose.c_str());
}

void GXDaemonClientRegistrationHandlers::handleMessageIsActuallyAWristkitExtension(const MessageRef& message) {
  bool entitled = false;
  if (!fSession.checkEntitlement(kEffectiveBundleEntitlement, entitled) || !entitled) {
    GXLOG_ERROR("Unentitled entity '%s' trying to tell us they are Wristkit\n",
                fSession.clientName.description().c_str());
    return;
  }
  bool enabled = false;
  if (!readEnabled(message, enabled)) return;
  // Locked only now, as the entitlement check and the decoding are done and just the write and its
  // log line remain.
  GXMutexGuard guard(fSession);
  // Has the same effect on authorization requests as a name already recognised as a Wristkit
  // extension: on a watch companion either one selects the remote path.
  fSession.isActuallyAWristkitExtension = enabled;
  GXLOG(kCategory, kGXLogStatus, "Setting client, %s, is actually a Wristkit extension, %d\n",
        fSession.clientName.description().c_str(), enabled);
}

void GXDaemonClientRegistrationHandlers::handleMessageProxyForRemoteClient(const MessageRef& message) {
  bool entitled = false;
  if (!fSession.checkEntitlement(kEffectiveBundleEntitlement, entitled) || !entitled) {
    GXLOG_ERROR("Unentitled entity '%s' trying to claim to be a proxy\n", fSession.clientName.description().c_str());
    return;
  }
  bool enabled = false;
  // Without the key the earlier proxy setting stands.
  if (!readEnabled(message, enabled)) return;
  GXMutexGuard guard(fSession);
  fSession.isProxyForRemoteClient_ = enabled;
  GXLOG(kCategory, kGXLogStatus, "Setting client, %s, proxy for remote client, %d\n",
        fSession.clientName.description().c_str(), enabled);
}

// Accepts the status as a number or as a decimal string. Anything else leaves it unset, which is
// logged as malformed and requests nothing.
void GXDaemonClientRegistrationHandlers::handleMessageRequestAuthorization(const MessageRef& message) {
  plat::ValueRef object = message ? message->getObject() : nullptr;
  plat::ValueRef value = (object && object->is(plat::Kind::Dictionary)) ? object->entry(kStatusKey) : nullptr;
  std::optional<int32_t> status;
  int32_t number = 0;
  if (value && value->is(plat::Kind::Number)) {
    value->numberAs(number);
    status = number;
  } else if (value && value->is(plat::Kind::String)) {
    const std::string& text = value->str();
    char* end = nullptr;
    // strtoll reports overflow through errno but does not reset it on success, so a stale value
    // would reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Narrowing a longer number would wrap it onto a real status.
    const bool fits = errno == 0 && parsed >= std::numeric_limits<int32_t>::min() &&
                      parsed <= std::numeric_limits<int32_t>::max();
    // The whole text must be digits: "4" gives 4, while "4x" stops at the x and is dropped. The
    // empty test matters because strtoll ends on the terminator there and would pass as 0.
    // "4294967300" fails the range test; narrowed, it would have become 4.
    if (!text.empty() && end && *end == '\0' && fits) status = static_cast<int32_t>(parsed);
  }
  GXClientManager* manager = fSession.clientManager();
  if (!status) {
    GXLOG_ERROR("Malformed authorization request from '%s'\n", fSession.clientName.description().c_str());
  } else if (manager && GXPlatformInfo::instance().isWatchCompanion() &&
             (fSession.clientName.isWristkitExtension || fSession.isActuallyAWristkitExtension)) {
    // A watch extension's request: the prompt is shown here for the watch.
    const bool forcePrompt = fSession.getAndClearShowLocationPrompt();
    manager->requestAuthorizationForRemoteClientWithKey(fSession.clientName.getClientKey(),
                                                        static_cast<uint32_t>(*status), forcePrompt);
  } else {
    fSession.requestAuthorization(*status);
  }
  // Runs after malformed requests too. It stays last so that nothing here touches the session once
  // the manager has had the chance to tear it down.
  if (manager) manager->considerTearingDownPotentiallyRemoteClient(&fSession);
}

void GXDaemonClientRegistrationHandlers::handleMessageMarkAsHavingReceivedLocation() {
  bool entitled = false;
  if (!fSession.checkEntitlement(kEffectiveBundleEntitlement, entitled) || !entitled) {
    GXLOG_ERROR("Unentitled entity '%s' trying to mark itself as having received location?!\n",
                fSession.clientName.description().c_str());
    return;
  }
  GXMutexGuard guard(fSession);
  const std::string name = fSession.clientName.description();
  // Lacking authorization is logged but does not stop the request: the location mark is made
  // either way.
  if (fSession.fRegistrationResult != kGXClientRegistrationResultAllowedAlways &&
      fSession.fRegistrationResult != kGXClientRegistrationResultAllowedWhenInUse) {
    GXLOG_ERROR("Request to mark '%s' as having received location while it is not authorized\n", name.c_str());
  }
  GXLOG(kCategory, kGXLogStatus,
        "Marking '%s' as having received location without regard to authorization (it is %s, and presently %s "
        "authorization)\n",
        name.c_str(), resultText(fSession.fRegistrationResult),
        (fSession.fAuthorization->authorizationMaskFor(fSession.fRegistrationResult) & 4) ? "has" : "does not have");
  if (GXClientManager* manager = fSession.clientManager()) manager->updateClientLocation(fSession.clientName, 0);
}

void GXDaemonClientRegistrationHandlers::handleMessageRegisterAsLocationClient() {
  GXLOG(kCategory, kGXLogStatus, "Client %s is registering as a location client and will show up in Settings\n",
        fSession.clientName.description().c_str());
  // Made under the name the session holds now, which is the effective bundle if registration set
  // one.
  if (GXClientManager* manager = fSession.clientManager()) manager->createClientRecord(fSession.clientName);
}

// Lets a usage oracle declare another client in use. The target comes from the message, and the
// session's own name appears only in the logs as the one asserting.
void GXDaemonClientRegistrationHandlers::handleMessageInUseAssertion(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  const std::string asserting = fSession.clientName.description();
  bool entitled = false;
  if (!fSession.checkEntitlement(kUsageOracleEntitlement, entitled) || !entitled) {
    GXLOG(kCategory, kGXLogWarning, "GXIUA: Not entitled as usage oracle... ignoring InUseAssertion taken by %s\n",
          asserting.c_str());
    return;
  }
  plat::ValueRef object = message ? message->getObject() : nullptr;
  // Keeps a missing or non-string entry (no value) apart from an empty string. All three keys must
  // be present, yet one of identifier and path may be empty: "" with a usable path goes on, while
  // leaving the path key out is malformed.
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!object || !object->is(plat::Kind::Dictionary)) return std::nullopt;
    plat::ValueRef v = object->entry(key);
    if (!v || !v->is(plat::Kind::String)) return std::nullopt;
    return v->str();
  };
  std::optional<std::string> id = text(kBundleIdentifierKey);
  std::optional<std::string> path = text(kBundlePathKey);
  std::optional<std::string> reason = text(kPurposeKey);
  if (!id || !path || !reason) {
    GXLOG_ERROR("GXIUA: InUseAssertion taken by %s malformed: lacking required argument\n", asserting.c_str());
    return;
  }
  GXClientManager_Type::Name target;
  target.setBundleId(*id);
  target.setBundlePath(*path);
  // The target's own fields: an identifier spelled as a client key is not
  // taken, and the empty name left is the one unidentified processes share.
  if (target.bundleId.empty() && target.bundlePath.empty()) {
    GXLOG_ERROR("GXIUA: Neither bundleIdentifier nor bundlePath specified... ignoring InUseAssertion taken by %s\n",
                asserting.c_str());
    return;
  }
  if (reason->empty()) {
    GXLOG_ERROR("GXIUA: Assertion requested with no reason... ignoring InUseAssertion taken by %s\n",
                asserting.c_str());
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "GXIUA: Taking InUseAssertion for %s on behalf of %s with reason %s\n",
        target.description().c_str(), asserting.c_str(), reason->c_str());
  // These two fields hold the latest assertion and are overwritten even by a repeat;
  // takenInUseAssertions keeps every distinct one.
  fSession.inUseAssertionClientKey = target.getClientKey();
  fSession.inUseAssertionReason = *reason;
  // Held until the session ends: taking the same one again changes nothing,
  // and must not grow the session's list (and the manager's) per message.
  std::pair<std::string, std::string> taken(fSession.inUseAssertionClientKey, fSession.inUseAssertionReason);
  auto& held = fSession.takenInUseAssertions;
  // Key and reason are compared together. The same client asserted twice for one reason gives one
  // entry and one call to the manager; a second reason adds another of each.
  if (std::find(held.begin(), held.end(), taken) != held.end()) return;
  held.push_back(std::move(taken));
  if (GXClientManager* manager = fSession.clientManager()) {
    // Uses the session's fields because taken has been moved into the list. The entry is recorded
    // even when there is no manager to tell.
    manager->markClientInUseTransition(fSession.inUseAssertionClientKey, fSession.inUseAssertionReason, true);
  }
}

void GXDaemonClientRegistrationHandlers::handleMessageRegisterSpawndManagedClients() {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "Client %s is allowing message kGXConnectionMessageWakeClient\n",
        fSession.clientName.description().c_str());
  // Reads nothing from the message, since its arrival is the whole request; true switches the
  // subscription on.
  fSession.modifySubscription("kGXConnectionMessageWakeClient", true);
}
