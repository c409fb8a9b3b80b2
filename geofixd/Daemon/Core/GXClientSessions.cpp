/*
 * Turns accepted connections into sessions, files each under its client key and keeps running
 * totals per key, so an app's combined requests can be read without visiting its sessions. A
 * session enters through handleNewConnection, is kept current by refreshShare and leaves through
 * handleDisconnection and deleteSession, also when the watchdog finds it silent. The Share held in
 * fShares is the exact amount added to fTotals, so the two must change together. The connect-order
 * index is keyed by serial, so a serial has to exist before filing and outlive unfiling. Methods
 * that lock call each other with the manager's mutex already held, which requires that mutex to be
 * re-entrant.
 */
#include "geofixd/Daemon/Core/GXClientSessions.h"

#include <chrono>
#include <cmath>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizations.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paths/Paths.h"

using GXClientManager_Type::Name;

namespace {

// Release matches on this text, so prepareForReconnectionOfClients and the grace timer have to
// pass the same reason.
constexpr const char* kCrashGraceReason = "crash-grace";
// Desired accuracies that only watch others' fixes: a bystander and a leech.
constexpr double kBystanderAccuracy = 2147483646.0;
constexpr double kLeechAccuracy = 2147483647.0;
// A watchdog check later than this after its time judges no session.
constexpr std::chrono::seconds kWatchdogLateness{1};

}  // namespace

GXClientSessions::GXClientSessions(GXClientManager& manager) : fManager(manager) {
  fInUseAssertions.max_load_factor(1.0);
}

GXClientSessions::~GXClientSessions() {
  // Sessions destroyed with the manager change nothing the totals keep.
  fShares.clear();
  // With the shares already gone, a refreshShare call made while a session is being destroyed
  // finds no entry and returns before touching the totals.
  fClients.clear();
}

void GXClientSessions::startWatchdog() {
  const GXClientManager::Periods& periods = fManager.fPeriods;
  fWatchdogTimer = fManager.clientsStore().getSilo()->newTimer();
  fWatchdogTimer->setHandler([this] { fManager.onWatchdogTimer(); });
  // Read next to arming the timer, since onWatchdogTimer measures lateness from this instant in
  // whole periods. Moving it away from the next line would shift every computed lateness by the
  // gap.
  fWatchdogStart = plat::Clock::now();
  fWatchdogTimer->setNextFireAfterDelay(periods.watchdog, periods.watchdog);
}

// Creates the session, files it, then gives it the state its client already has: the registration
// result and any in-use assertion. The session must be in fClients before the end of the method,
// because the linger request depends on the number of sessions there.
void GXClientSessions::handleNewConnection(GXConnection* connection) {
  GXMutexGuard guard(fManager.mutex());
  auto session = std::make_unique<GXDaemonClient>(connection, fManager.mutex(), fManager.clientsStore().getSilo());
  GXDaemonClient* raw = session.get();
  raw->setClientManager(&fManager);
  const Name name = raw->getClientName();
  GXLOG("Generic", kGXLogStatus, "Client %s connected\n", name.description().c_str());
  fClients[connection] = std::move(session);
  const std::string key = name.getClientKey();
  fSessionKeys[raw] = key;
  // Given before fileSession, which looks the serial up and would otherwise leave the session out
  // of the connect order, so newestSessionOfClient could not return it.
  fConnectSerials[raw] = ++fLastConnectSerial;
  fileSession(raw, key);
  auto& siblings = fSessionsOfClient[key];
  // Until this returns the fresh session holds no subscription, location or
  // assertion of its own: its siblings' aggregates stand as they are.
  struct Joining {
    // A reference to fJoiningSession, so the destructor clears the member on every way out of the
    // method, an exception included.
    GXDaemonClient*& slot;
    ~Joining() { slot = nullptr; }
  } joining{fJoiningSession};
  // The new session is already filed, so a size of 1 means it is alone. Only a client that had
  // sessions before has aggregates worth leaving untouched.
  if (siblings.size() > 1) fJoiningSession = raw;
  fManager.fAuthorizations->cacheUntoldResult(key, fManager.getClientEffectiveRegistrationResult(name));
  raw->setRegistrationResult(fManager.fAuthorizations->getSessionRegistrationResult(raw));
  // A client reconnecting within its crash grace holds the assertion at once.
  if (fInUseAssertions.count(name.getClientKey()) > 0) raw->setInUseAssertion(true);
  // A count of 1 means this is the first session of an idle daemon; later connections add no
  // further registration. fLingerRequested remembers that one was made, so handleDisconnection
  // gives back only what was taken.
  if (fClients.size() == 1 && fManager.fDaemonStatusClient) {
    fManager.fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kRequestLinger);
    fLingerRequested = true;
  }
}

// Takes the session out of every index before shutting it down, so lookups made during the
// shutdown no longer find it. The local unique_ptr keeps the object alive until the last line. An
// unknown connection is ignored, and pointers to the session are dead afterwards.
void GXClientSessions::deleteSession(GXConnection* connection) {
  auto it = fClients.find(connection);
  if (it == fClients.end()) return;
  std::unique_ptr<GXDaemonClient> session = std::move(it->second);
  fClients.erase(it);
  // The filed key is used rather than the session's present name, because the totals were added
  // under the filed key. The entry is erased after unfileSession, which still reads the key
  // through a reference into it.
  if (auto filed = fSessionKeys.find(session.get()); filed != fSessionKeys.end()) {
    unfileSession(session.get(), filed->second);
    fSessionKeys.erase(filed);
  }
  // Erased only after unfileSession, which needs the serial to find the session in the connect
  // order.
  fConnectSerials.erase(session.get());
  fManager.fAuthorizations->forgetSession(session.get());
  // The session ends its connection in its shutdown.
  session->shutdown();
  session.reset();
}

void GXClientSessions::fileSession(GXDaemonClient* session, const std::string& key) {
  // The insert result guards against filing twice under one key: a repeat would count the session
  // twice in the totals. The share is computed once and stored as added, so removal can later
  // subtract the same values even if the session has changed since.
  if (fSessionsOfClient[key].insert(session).second) {
    const Share share = shareOf(session);
    fShares[session] = share;
    addShare(key, share);
    fManager.fAuthorizations->noteSessionFiled(session, key);
  }
  if (auto serial = fConnectSerials.find(session); serial != fConnectSerials.end())
    fSessionsInConnectOrder[key].emplace(serial->second, session);
}

// Reverses fileSession, and does nothing to the totals when the session is not filed under the
// key. Sets and maps that become empty are erased, so keys of departed clients do not pile up.
void GXClientSessions::unfileSession(GXDaemonClient* session, const std::string& key) {
  if (auto ordered = fSessionsInConnectOrder.find(key); ordered != fSessionsInConnectOrder.end()) {
    if (auto serial = fConnectSerials.find(session); serial != fConnectSerials.end())
      ordered->second.erase(serial->second);
    if (ordered->second.empty()) fSessionsInConnectOrder.erase(ordered);
  }
  auto siblings = fSessionsOfClient.find(key);
  if (siblings == fSessionsOfClient.end()) return;
  if (siblings->second.erase(session) == 0) return;
  fManager.fAuthorizations->noteSessionUnfiled(session, key);
  if (auto share = fShares.find(session); share != fShares.end()) {
    removeShare(key, share->second);
    fShares.erase(share);
  }
  if (siblings->second.empty()) fSessionsOfClient.erase(siblings);
}

// Moves a session to the key of its new name. Unfiled sessions and names that give the same key
// are left alone. The connect serial is kept, so the session takes its place among its new
// siblings by when it connected, not by when it was renamed.
void GXClientSessions::noteSessionRenamed(GXDaemonClient* session) {
  GXMutexGuard guard(fManager.mutex());
  auto filed = fSessionKeys.find(session);
  if (filed == fSessionKeys.end()) return;
  const std::string key = session->getClientName().getClientKey();
  if (filed->second == key) return;
  // A copy, because the stored key is overwritten below while the former one is still needed to
  // bring the old client's recorded use up to date.
  const std::string former = filed->second;
  unfileSession(session, former);
  filed->second = key;
  fileSession(session, key);
  // The recorded use follows the session: what only it was using stops for
  // the client it leaves, and starts for the one it joins.
  recordUsageOfClient(former);
  fManager.updateBackgroundLocationUsage(session, true);
  fManager.updateRangingUsage(session, true);
}

// With sessions left, one of them stands for the client and the usual updates run on it; it is
// simply the first in the set. With none left there is no session to ask, so the name is rebuilt
// from the key and the location and both services are recorded as inactive.
void GXClientSessions::recordUsageOfClient(const std::string& key) {
  const std::set<GXDaemonClient*>& sessions = sessionsOfClient(key);
  if (!sessions.empty()) {
    GXDaemonClient* remaining = *sessions.begin();
    fManager.updateBackgroundLocationUsage(remaining, true);
    fManager.updateRangingUsage(remaining, true);
    return;
  }
  Name name;
  Name::fromClientKey(key, name);
  fManager.setClientLocation(name, GXClientManager_Type::Location());
  // Read once, so both services stop at the same recorded time.
  const double now = GXCommonGetCurrentReferenceTime();
  fManager.setClientServiceActiveAtTime(name, kGXClientServiceTypeBackgroundLocation, false, false, now);
  fManager.setClientServiceActiveAtTime(name, kGXClientServiceTypeRanging, false, false, now);
}

void GXClientSessions::handleDisconnection(GXConnection* connection) {
  GXMutexGuard guard(fManager.mutex());
  auto it = fClients.find(connection);
  if (it == fClients.end()) {
    GXLOG_ERROR("Got disconnection for unknown client\n");
    return;
  }
  GXDaemonClient* session = it->second.get();
  GXLOG("Generic", kGXLogStatus, "Client %s disconnected\n", session->getClientName().description().c_str());
  // These three calls take the session pointer, so they must come before deleteSession, which
  // frees the object.
  fManager.updateBackgroundLocationUsage(session, false);
  fManager.updateRangingUsage(session, false);
  fManager.cancelClientNotification(session);
  deleteSession(connection);
  if (fClients.empty() && fManager.fDaemonStatusClient && fLingerRequested) {
    fManager.fDaemonStatusClient->unregisterForNotification(GXDaemonStatus_Type::kRequestLinger);
    fLingerRequested = false;
  }
}

void GXClientSessions::disconnectAllClients() {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  // The connections are copied first because handleDisconnection erases from fClients, which would
  // invalidate the iterator of a loop running over it.
  std::vector<GXConnection*> connections;
  for (const auto& [connection, session] : fClients) connections.push_back(connection);
  for (GXConnection* connection : connections) handleDisconnection(connection);
}

void GXClientSessions::onWatchdogTimer() {
  GXMutexGuard guard(fManager.mutex());
  // How far past its time this check runs, on the monotonic clock the timer
  // waits on (a check a little early counts as on time). After the process
  // was stopped the check and the messages clients sent meanwhile come due
  // at once: judged first, it would drop every session whose message is
  // still unread.
  const auto period = plat::Clock::duration(static_cast<int64_t>(fManager.fPeriods.watchdog * 1e9));
  // For periods of two seconds or less the one-second margins at both ends cover the whole period,
  // so no check could count as late and the test is skipped.
  if (period > 2 * kWatchdogLateness) {
    // The remainder gives the distance from the last due time, however many periods have passed.
    // With a period of 60 s, a check at 60.3 s gives 0.3 and is judged, one at 75 s gives 15 and
    // is skipped, and one at 119.5 s gives 59.5, which counts as half a second early for the next
    // and is judged.
    const auto late = (plat::Clock::now() - fWatchdogStart) % period;
    if (late > kWatchdogLateness && late < period - kWatchdogLateness) {
      GXLOG("Generic", kGXLogWarning, "watchdog check %.1f s late, judging no client until the next\n",
            std::chrono::duration<double>(late).count());
      return;
    }
  }
  // Silent sessions are gathered first and disconnected after the loop, since disconnecting erases
  // from the map being walked.
  std::vector<GXConnection*> silent;
  for (const auto& [connection, session] : fClients) {
    if (session->checkWatchdog()) continue;
    GXLOG("Generic", kGXLogWarning, "no watchdog event from %s, deleting\n",
          session->getClientName().description().c_str());
    silent.push_back(connection);
  }
  for (GXConnection* connection : silent) handleDisconnection(connection);
}

void GXClientSessions::prepareForReconnectionOfClients() {
  GXMutexGuard guard(fManager.mutex());
  // Only one grace period may run at a time: starting another would overwrite the timer that is to
  // release the first one's assertions.
  GXASSERT(!fCrashGraceTimer);
  std::vector<std::string> keys;
  if (!fManager.clientsStore().getKeys(keys)) {
    GXLOG("Generic", kGXLogWarning, "Can't get clients for filing crash-grace GXInUseAssertions\n");
    return;
  }
  std::vector<std::string> graced;
  const char* startKey = nullptr;
  const char* stopKey = nullptr;
  fManager.getKeysForServiceType(kGXClientServiceTypeBackgroundLocation, startKey, stopKey);
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    if (!fManager.fRecords->readEntry(key, entry)) {
      GXLOG("Generic", kGXLogWarning, "Can't get client state for key:%s to file crash-grace GXInUseAssertions\n",
            key.c_str());
      continue;
    }
    double start = 0;
    // No start time means the service was never recorded as used, so the client gets no grace.
    if (!entry.get(startKey, start, -1)) continue;
    double stop = 0;
    // A stop later than the start closes the use. Start 100 with stop 140 is finished, while start
    // 100 with stop 90 means it was started again after that stop and is still ongoing. A missing
    // stop, or one equal to the start, also counts as ongoing.
    if (entry.get(stopKey, stop, -1) && stop > start) continue;
    GXLOG("Generic", kGXLogStatus,
          "Client %s had ongoing background location, taking temporary crash-grace GXInUseAssertion\n", key.c_str());
    graced.push_back(key);
    markClientInUseTransition(key, kCrashGraceReason, true);
  }
  if (!graced.empty()) startCrashGraceTimer(graced);
}

void GXClientSessions::startCrashGraceTimer(const std::vector<std::string>& keys) {
  fCrashGraceTimer = fManager.clientsStore().getSilo()->newTimer();
  const GXWeakPtr<GXClientManager> alive = fManager.fWeak.weak();
  // The keys are captured by value, so precisely the assertions taken at startup are released,
  // whichever clients have connected or left meanwhile.
  fCrashGraceTimer->setHandler([this, alive, keys] {
    // Tested before anything else because this object and the mutex both belong to the manager and
    // must not be touched once it is gone.
    if (!alive.get()) return;
    GXMutexGuard guard(fManager.mutex());
    for (const std::string& key : keys) markClientInUseTransition(key, kCrashGraceReason, false);
    if (fCrashGraceTimer) fCrashGraceTimer->invalidate();
    // Released after the handler returns: the timer is still running it.
    std::shared_ptr<GXTimer> timer = std::move(fCrashGraceTimer);
    fManager.clientsStore().getSilo()->async([timer] {});
  });
  fCrashGraceTimer->setNextFireAfterDelay(fManager.fPeriods.crashGrace);
}

// Assertions are counted per client as key and reason pairs, and sessions are told only when the
// first is taken or the last released. With "crash-grace" and one other reason held, releasing
// either tells nobody; releasing the second does. Taking the same reason twice stores two entries
// and needs two releases. Releasing a reason that is not held logs an error and changes nothing.
void GXClientSessions::markClientInUseTransition(const std::string& clientKey, const std::string& reason, bool take) {
  GXMutexGuard guard(fManager.mutex());
  GXLOG("Generic", kGXLogStatus, "GXIUA: clientKey:%s  reason:%s  assertion:%s\n", clientKey.c_str(), reason.c_str(),
        take ? "starting" : "stopping");
  auto tellSessions = [&](bool held) {
    for (const auto& [connection, session] : fClients) {
      if (session->getClientName().getClientKey() == clientKey) session->setInUseAssertion(held);
    }
  };
  if (take) {
    // Counted before the emplace below; afterwards the count would never be zero and no session
    // would hear of the first assertion.
    if (fInUseAssertions.count(clientKey) == 0) tellSessions(true);
    fInUseAssertions.emplace(clientKey, reason);
    return;
  }
  auto range = fInUseAssertions.equal_range(clientKey);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second != reason) continue;
    // The erase invalidates the iterator, so the method returns instead of continuing the loop.
    // One matching entry goes per call.
    fInUseAssertions.erase(it);
    if (fInUseAssertions.count(clientKey) == 0) tellSessions(false);
    return;
  }
  GXLOG_ERROR("GXIUA: Could not find InUseAssertion with reason '%s' for '%s' to remove it\n", reason.c_str(),
              clientKey.c_str());
}

// Both the pid and the client key must match, as one client may have sessions from several
// processes. The pointer is borrowed and dies with the session; nullptr means no match.
GXDaemonClient* GXClientSessions::findClientSession(const Name& name, pid_t pid) {
  GXMutexGuard guard(fManager.mutex());
  const std::string key = name.getClientKey();
  for (const auto& [connection, session] : fClients) {
    if (session->getPid() == pid && session->getClientName().getClientKey() == key) return session.get();
  }
  return nullptr;
}

bool GXClientSessions::wakeupLaunchOnDemandClient(const std::string& clientName) {
  GXMutexGuard guard(fManager.mutex());
  GXLOG("Generic", kGXLogStatus, "%s\n", clientName.c_str());
  const std::string agent = plat::paths::map(GXClientManager::kUserEventAgentPath);
  for (const auto& [connection, session] : fClients) {
    // The whole path: an executable whose path merely contains the agent's
    // is somebody else.
    if (session->getClientName().executable != agent) continue;
    session->wakeupDaemonClient(clientName);
    return true;
  }
  GXLOG("Generic", kGXLogWarning, "Can't find %s connection\n", agent.c_str());
  return false;
}

// Returns a live reference, not a copy: filing or unfiling under the key while iterating changes
// the set, and unfiling the last session destroys it. Unknown keys get a shared empty set, so
// lookups add no entry.
const std::set<GXDaemonClient*>& GXClientSessions::sessionsOfClient(const std::string& key) {
  static const std::set<GXDaemonClient*> kNone;
  auto it = fSessionsOfClient.find(key);
  if (it == fSessionsOfClient.end()) return kNone;
  return it->second;
}

// Two NaNs compare as equivalent, so removeShare can find a stored NaN again, which a search by
// equality could not. The values 10, NaN, 5 are ordered as 5, 10, NaN.
bool GXClientSessions::NumbersFirst::operator()(double a, double b) const {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

// Reads the session's present state. Batching, background and ranging count in any case; the
// location part becomes active only with authorization, a subscription and a first fix. The early
// returns therefore yield a valid share whose accuracy and filter are to be ignored.
GXClientSessions::Share GXClientSessions::shareOf(GXDaemonClient* session) {
  Share share;
  share.batching = session->isBatching();
  share.inBackground = session->hasProcessAssertion();
  share.ranging = session->isRanging() && session->isAuthorizedForService(kGXClientServiceTypeRanging);
  double accuracy = -1;
  double filter = -1;
  if (!session->isAuthorizedForService(kGXClientServiceTypeLocation)) return share;
  if (!session->getLocationSubscriptionParameters(accuracy, filter)) return share;
  if (!session->hasReceivedLocation()) return share;
  // The margin of 1 accepts 2147483645 to 2147483648. A NaN accuracy fails both comparisons and is
  // treated as an ordinary request.
  if (std::fabs(accuracy - kBystanderAccuracy) <= 1 || std::fabs(accuracy - kLeechAccuracy) <= 1) {
    share.spectator = true;
    // A spectator counts as such even when idle, but its very large accuracy joins the minimums
    // only while it is actively spectating.
    if (!session->isActivelySpectating()) return share;
  }
  share.active = true;
  share.desiredAccuracy = accuracy;
  share.distanceFilter = filter;
  return share;
}

void GXClientSessions::addShare(const std::string& key, const Share& share) {
  Totals& totals = fTotals[key];
  ++totals.sessions;
  totals.batching += share.batching;
  totals.inBackground += share.inBackground;
  totals.spectators += share.spectator;
  totals.ranging += share.ranging;
  if (share.active) {
    totals.desiredAccuracies.insert(share.desiredAccuracy);
    totals.distanceFilters.insert(share.distanceFilter);
  }
}

void GXClientSessions::removeShare(const std::string& key, const Share& share) {
  auto it = fTotals.find(key);
  if (it == fTotals.end()) return;
  Totals& totals = it->second;
  --totals.sessions;
  totals.batching -= share.batching;
  totals.inBackground -= share.inBackground;
  totals.spectators -= share.spectator;
  totals.ranging -= share.ranging;
  if (share.active) {
    // Erasing through an iterator removes one element, whereas erasing by value would drop every
    // equal one. With accuracies 10, 10 and 100, the departure of one session asking for 10 must
    // leave 10 and 100. The value has to be present, which holds as long as the share passed is
    // the one that was added.
    totals.desiredAccuracies.erase(totals.desiredAccuracies.find(share.desiredAccuracy));
    totals.distanceFilters.erase(totals.distanceFilters.find(share.distanceFilter));
  }
  if (totals.sessions == 0) fTotals.erase(it);
}

// The old share must be subtracted before the stored one is replaced, since it alone tells what
// the totals contain. Sessions without a share, not yet filed or already unfiled, are ignored. For
// a client's only session the totals entry is erased and made anew, so no reference to it may be
// kept across this call.
void GXClientSessions::refreshShare(GXDaemonClient* session) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  auto share = fShares.find(session);
  if (share == fShares.end()) return;
  auto filed = fSessionKeys.find(session);
  if (filed == fSessionKeys.end()) return;
  removeShare(filed->second, share->second);
  share->second = shareOf(session);
  addShare(filed->second, share->second);
  fManager.fAuthorizations->noteSessionChanged(session, filed->second);
}

double GXClientSessions::leastOf(const Minimums& values, bool leaveOut, double own) {
  auto it = values.begin();
  const NumbersFirst before;
  // Only the first element matters: if it is equivalent to the session's own value, one occurrence
  // is skipped. From 10 and 100, leaving out 10 gives 100 and leaving out 100 gives 10; from 10,
  // 10 and 100, leaving out 10 still gives 10. Nothing left gives 0.
  if (leaveOut && it != values.end() && !before(*it, own) && !before(own, *it)) ++it;
  return it == values.end() ? 0 : *it;
}

// Answers from the kept totals, and without include subtracts the session's own share instead of
// walking its siblings. The least accuracy and least filter are found separately and may come from
// different sessions: requests of 10 with filter 500 and 100 with filter 50 combine to 10 and 50.
void GXClientSessions::getAggregateLocationAppInfo(GXDaemonClient* session, bool include,
                                                   GXClientManager_Type::Location& out) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  out = GXClientManager_Type::Location();
  ++fAggregateSessionVisits;
  const std::string key = session->getClientName().getClientKey();
  static const Totals& kNone = *new Totals();
  auto kept = fTotals.find(key);
  const Totals& totals = kept == fTotals.end() ? kNone : kept->second;
  // The session's own share, when it is counted here and must be left out.
  Share own;
  bool leaveOut = false;
  // The key comes from the present name, which may differ from the one the session is filed under.
  // Unless it is counted under this key, subtracting its share would take from totals it never
  // added to and could wrap the unsigned counts.
  if (!include && sessionsOfClient(key).count(session) > 0) {
    if (auto share = fShares.find(session); share != fShares.end()) {
      own = share->second;
      leaveOut = true;
    }
  }
  const size_t count = totals.sessions - (leaveOut ? 1 : 0);
  const size_t active = totals.desiredAccuracies.size() - (leaveOut && own.active ? 1 : 0);
  // Raising the threshold to 1 discounts the session itself: with a count of 1 that is its own,
  // the answer is false; with 2, another session is in the background too.
  out.inBackground = totals.inBackground > (leaveOut && own.inBackground ? 1u : 0u);
  out.spectator = totals.spectators > (leaveOut && own.spectator ? 1u : 0u);
  out.batchEnabled = totals.batching > (leaveOut && own.batching ? 1u : 0u);
  if (active > 0) {
    out.active = true;
    out.desiredAccuracy = leastOf(totals.desiredAccuracies, leaveOut && own.active, own.desiredAccuracy);
    out.distanceFilter = leastOf(totals.distanceFilters, leaveOut && own.active, own.distanceFilter);
  }
  GXLOG("Generic", kGXLogStatus,
        "client, '%s', app's client cnt, %d, active, %d, spectator, %d, batchEnabled, %d, desiredAccuracy, %.2f, "
        "distanceFilter, %.2f\n",
        session->getClientName().description().c_str(), static_cast<int>(count), out.active ? 1 : 0,
        out.spectator ? 1 : 0, out.batchEnabled ? 1 : 0, out.desiredAccuracy, out.distanceFilter);
}

void GXClientSessions::getAggregateRangeAppInfo(GXDaemonClient* session, bool include, bool& active) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  ++fAggregateSessionVisits;
  const std::string key = session->getClientName().getClientKey();
  size_t count = 0;
  size_t ranging = 0;
  if (auto kept = fTotals.find(key); kept != fTotals.end()) {
    count = kept->second.sessions;
    ranging = kept->second.ranging;
  }
  // The same membership test as for location, so the unsigned counts are lowered only by a share
  // they contain.
  if (!include && sessionsOfClient(key).count(session) > 0) {
    if (auto share = fShares.find(session); share != fShares.end()) {
      --count;
      ranging -= share->second.ranging;
    }
  }
  active = ranging > 0;
  GXLOG("Generic", kGXLogStatus, "client, '%s', app's client cnt, %d, active, %d\n",
        session->getClientName().description().c_str(), static_cast<int>(count), active ? 1 : 0);
}

// Computes each share afresh from the sessions, without reading fShares or fTotals, so it reflects
// their state even where refreshShare has not been called.
void GXClientSessions::walkAggregateLocationAppInfo(GXDaemonClient* session, bool include,
                                                    GXClientManager_Type::Location& out) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  out = GXClientManager_Type::Location();
  const std::string key = session->getClientName().getClientKey();
  for (GXDaemonClient* other : sessionsOfClient(key)) {
    if (other == session && !include) continue;
    const Share share = shareOf(other);
    out.batchEnabled = out.batchEnabled || share.batching;
    out.inBackground = out.inBackground || share.inBackground;
    out.spectator = out.spectator || share.spectator;
    if (!share.active) continue;
    const NumbersFirst before;
    if (!out.active || before(share.desiredAccuracy, out.desiredAccuracy)) out.desiredAccuracy = share.desiredAccuracy;
    if (!out.active || before(share.distanceFilter, out.distanceFilter)) out.distanceFilter = share.distanceFilter;
    // Set last, because the two comparisons above read it as meaning that a value has already been
    // taken. Set earlier, the first share would be compared with the default values of out.
    out.active = true;
  }
}

bool GXClientSessions::walkAggregateRangeAppInfo(GXDaemonClient* session, bool include) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  const std::string key = session->getClientName().getClientKey();
  for (GXDaemonClient* other : sessionsOfClient(key)) {
    if (other == session && !include) continue;
    if (shareOf(other).ranging) return true;
  }
  return false;
}

// Asks the sessions directly, as subscriptions by notification name are not part of the totals.
bool GXClientSessions::appInterestedIn(GXDaemonClient* session, bool include, const std::string& notificationName) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  const std::string key = session->getClientName().getClientKey();
  for (GXDaemonClient* other : sessionsOfClient(key)) {
    if (other == session && !include) continue;
    if (other->isSubscribed(notificationName)) return true;
  }
  return false;
}

GXDaemonClient* GXClientSessions::newestSessionOfClient(const std::string& key) {
  auto ordered = fSessionsInConnectOrder.find(key);
  if (ordered == fSessionsInConnectOrder.end() || ordered->second.empty()) return nullptr;
  // The map is ordered by serial, so its last entry connected most recently. A session with serial
  // 5 renamed into a client holding 3 and 7 does not become the newest; 7 stays so.
  return ordered->second.rbegin()->second;
}
