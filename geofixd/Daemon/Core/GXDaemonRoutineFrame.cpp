/*
 * Works out who is behind a port call and whether that caller may use a routine. The call's peer
 * is carried in an audit token; the token gives the executable, from which the client name is
 * resolved, and the uid, which together with the executable path decides an entitlement. The
 * checks log their own refusals and return false, so a routine only has to turn that into its
 * error answer. Results are not kept between calls, so each check asks again.
 */
#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/ipc/PeerCredentials.h"

namespace {

const char* kCategory = "Generic";

// Builds a token for a call that carries none. The peer is borrowed, so the token must not outlive
// it. With uid 501, gid 20 and pid 77 the words become 501, 501, 20, 501, 20, 77, 0, 0. A null
// peer still yields a token, one that check_entitlement refuses.
GXPortAuditToken tokenOfPeer(const plat::ipc::PeerCredentials* peer) {
  GXPortAuditToken token;
  token.peer = peer;
  if (peer) {
    const auto uid = static_cast<uint32_t>(peer->uid());
    const auto gid = static_cast<uint32_t>(peer->gid());
    const uint32_t words[8] = {uid, uid, gid, uid, gid, static_cast<uint32_t>(peer->pid()), 0, 0};
    for (size_t i = 0; i < 8; ++i) token.val[i] = words[i];
  }
  return token;
}

}  // namespace

// Callers must test both answers: a caller that merely lacks the entitlement gives a return of
// true with value false, so the return alone grants nothing.
bool check_entitlement(const char* entitlement, const GXPortAuditToken& token, bool& value) {
  value = false;
  bool failed = false;
  if (!token.peer) {
    GXLOG(kCategory, kGXLogWarning, "could not make a task reference for audit token %s\n",
          audit_token_description(token).c_str());
    failed = true;
  } else {
    plat::StatusOr<bool> granted =
        plat::entitlements::boolean(token.peer->uid(), token.peer->executablePath(), entitlement);
    if (granted.ok()) {
      value = *granted;
    } else {
      GXLOG(kCategory, kGXLogWarning, "entitlement query failed for audit token %s: %s, %d\n",
            audit_token_description(token).c_str(), GXLogBounded(granted.status().message()).c_str(), 0);
      failed = true;
    }
  }
  // Both failures above end in this second record, which adds the entitlement and the client to
  // the reason already logged.
  if (!failed) return true;
  GXLOG(kCategory, kGXLogWarning, "Issue retrieving entitlement, '%s', pid, %d, executable or bundle, '%s'\n",
        entitlement, static_cast<int>(audit_token_pid(token)),
        GXLogBounded(getClientNameFromAuditToken(token).description()).c_str());
  return false;
}

GXClientManager_Type::Name getClientNameFromAuditToken(const GXPortAuditToken& token) {
  GXClientManager_Type::Name name;
  const std::string executable = executable_path_for_audit_token(token);
  // The same resolution as a session's: an installed application's program
  // names the application, anything else its path.
  if (!GXClientManager::getClientNameForExecutable(executable, name)) {
    // Drops anything the failed lookup may have written, so the name holds the executable path
    // alone.
    name = GXClientManager_Type::Name();
    name.executable = executable;
  }
  return name;
}

// Use out only after a true return: a refused entitlement leaves it untouched, but a bundle that
// names no client has already overwritten it.
bool getEffectiveClientName(const char* bundleIdentifier, const char* bundlePath, const GXPortAuditToken& token,
                            const char* routine, GXClientManager_Type::Name& out) {
  const std::string identifier = bundleIdentifier ? bundleIdentifier : "";
  const std::string path = bundlePath ? bundlePath : "";
  const GXClientManager_Type::Name caller = getClientNameFromAuditToken(token);
  const char* kind = "audit token";
  // Acting for oneself needs no entitlement, so this branch never queries one.
  if (identifier.empty() && path.empty()) {
    out = caller;
  } else {
    const char* entitlement = "com.zarvo.geofixd.effective_bundle";
    bool value = false;
    if (!check_entitlement(entitlement, token, value)) return false;
    if (!value) {
      GXLOG_ERROR("'%s' requires entitlement '%s' to use '%s' with bundle identifier '%s' or bundle path '%s'\n",
                  GXLogBounded(caller.description()).c_str(), entitlement, routine, GXLogBounded(identifier).c_str(),
                  GXLogBounded(path).c_str());
      return false;
    }
    // When both strings are given the identifier wins: "com.a.b" with "/Apps/B" looks only at
    // "com.a.b", and the record below says "bundle identifier".
    if (!GXDaemonRoutineNameFromBundle(identifier, path, routine, out)) return false;
    kind = identifier.empty() ? "bundle path" : "bundle identifier";
  }
  GXLOG(kCategory, kGXLogStatus, "%s is calling %s for %s %s\n", GXLogBounded(caller.description()).c_str(), routine,
        kind, GXLogBounded(out.description()).c_str());
  return true;
}

bool GXDaemonRoutineNameFromBundle(const std::string& identifier, const std::string& path, const char* routine,
                                   GXClientManager_Type::Name& out) {
  out = GXClientManager_Type::Name();
  if (!identifier.empty()) {
    out.setBundleId(identifier);
  } else {
    out.setBundlePath(path);
  }
  // Tests what the setter left behind, not the input, because a non-empty identifier or path can
  // still be turned down.
  if (!out.bundleId.empty() || !out.bundlePath.empty()) return true;
  GXLOG_ERROR("%s: %s '%s' names no client\n", routine, identifier.empty() ? "bundle path" : "bundle identifier",
              GXLogBounded(identifier.empty() ? path : identifier).c_str());
  return false;
}

int32_t get_serialized_nvp(const GXNameValuePair* store, const GXDaemonPortCall& call) {
  if (!store) return kGXPortRoutineFailed;
  auto data = std::make_shared<std::vector<uint8_t>>();
  if (!store->serializeBinary(*data)) {
    GXLOG_ERROR("Could not serialize data\n");
    return kGXPortRoutineFailed;
  }
  // Kept by the reply until it has been sent.
  if (call.outBlock) *call.outBlock = std::move(data);
  // A call without an outBlock also answers 0; its bytes are freed on return.
  return 0;
}

bool GXDaemonRoutineEntitled(const GXDaemonPortCall& call, const char* entitlement, const char* routine) {
  // The call's own token comes first. With neither token nor peer, the built token has a null peer
  // and the check below fails.
  const GXPortAuditToken token = call.token ? *call.token : tokenOfPeer(call.peer);
  bool value = false;
  if (!check_entitlement(entitlement, token, value)) return false;
  if (!value) {
    GXLOG_ERROR("Entitlement %s required to use %s\n", entitlement, routine);
    return false;
  }
  return true;
}

bool GXDaemonRoutineCallerAsksForItself(const GXDaemonPortCall& call) {
  // Null and "" count alike, matching how getEffectiveClientName turns null into an empty string.
  const auto empty = [](const char* s) { return !s || *s == '\0'; };
  return empty(call.strings[0]) && empty(call.strings[1]);
}

bool GXDaemonRoutineTrustedCaller(const GXDaemonPortCall& call, const char* routine) {
  // Decided by uid alone, without an entitlement query; a call without a peer is refused and
  // logged with uid and pid -1.
  if (call.peer && (call.peer->uid() == 0 || call.peer->uid() == ::geteuid())) return true;
  GXLOG_ERROR("%s refused for %s (uid %d, pid %d): only root or the daemon's own user may call it\n", routine,
              GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(),
              call.peer ? static_cast<int>(call.peer->uid()) : -1, call.peer ? static_cast<int>(call.peer->pid()) : -1);
  return false;
}

std::string GXDaemonRoutineCallerDescription(const GXDaemonPortCall& call) {
  // Checked before the token, so a call without a peer gets this text even if it carries a token.
  if (!call.peer) return "an unknown process";
  const GXPortAuditToken token = call.token ? *call.token : tokenOfPeer(call.peer);
  return getClientNameFromAuditToken(token).description();
}
