// GXClientSessions: the client manager's sessions, one GXDaemonClient per
// accepted connection, and what keeps them honest: the watchdog, the
// crash-grace in-use assertions and the daemon's linger request.
//
// Owned by GXClientManager and used only in its silo under its mutex (the
// operations that lock take that mutex; the others require it). Sessions
// are made and deleted only here. Each is filed under its client key so the
// per-client aggregates walk one client's sessions, not every session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "platform/clock/Clock.h"

class GXConnection;
class GXDaemonClient;
class GXTimer;

class GXClientSessions {
 public:
  using Name = GXClientManager_Type::Name;
  using Sessions = std::map<GXConnection*, std::unique_ptr<GXDaemonClient>>;

  explicit GXClientSessions(GXClientManager& manager);
  ~GXClientSessions();
  GXClientSessions(const GXClientSessions&) = delete;
  GXClientSessions& operator=(const GXClientSessions&) = delete;

  // Connections (lock; disconnectAllClients and deleteSession require the mutex).
  void handleNewConnection(GXConnection* connection);
  void handleDisconnection(GXConnection* connection);
  void disconnectAllClients();
  void deleteSession(GXConnection* connection);
  void noteSessionRenamed(GXDaemonClient* session);
  // Files a session under `key` (its connect serial already given) and takes it off again.
  void fileSession(GXDaemonClient* session, const std::string& key);
  void unfileSession(GXDaemonClient* session, const std::string& key);

  // The watchdog: every period, sessions silent for the whole period go. A
  // check that runs over a second after its time judges nothing: the daemon
  // was stopped (or its silo held) and has not yet read what clients sent
  // meanwhile, so their flags stay for the next check.
  void startWatchdog();
  void onWatchdogTimer();
  // Clients that used background location when the daemon stopped hold a
  // "crash-grace" in-use assertion for the grace period.
  void prepareForReconnectionOfClients();
  void startCrashGraceTimer(const std::vector<std::string>& keys);
  void markClientInUseTransition(const std::string& clientKey, const std::string& reason, bool take);

  // Lookups and per-client aggregates (the aggregates require the mutex).
  GXDaemonClient* findClientSession(const Name& name, pid_t pid);
  bool wakeupLaunchOnDemandClient(const std::string& clientName);
  const std::set<GXDaemonClient*>& sessionsOfClient(const std::string& key);
  // The session of `key` that connected last; nullptr when it has none.
  GXDaemonClient* newestSessionOfClient(const std::string& key);
  void getAggregateLocationAppInfo(GXDaemonClient* session, bool include, GXClientManager_Type::Location& out);
  void getAggregateRangeAppInfo(GXDaemonClient* session, bool include, bool& active);
  // One of a filed session's inputs to its client's totals changed (batching,
  // process assertion, authorization, subscription, first fix, spectating,
  // ranging): its share is taken out of the totals and put back as it is now.
  void refreshShare(GXDaemonClient* session);
  // The same aggregates by walking every session of the client, as the kept
  // totals must always answer.
  void walkAggregateLocationAppInfo(GXDaemonClient* session, bool include, GXClientManager_Type::Location& out);
  bool walkAggregateRangeAppInfo(GXDaemonClient* session, bool include);
  bool appInterestedIn(GXDaemonClient* session, bool include, const std::string& notificationName);

  // Plain readings (require the mutex).
  const Sessions& clients() const { return fClients; }
  const std::unordered_multimap<std::string, std::string>& inUseAssertions() const { return fInUseAssertions; }
  GXDaemonClient* joiningSession() const { return fJoiningSession; }
  uint64_t aggregateSessionVisits() const { return fAggregateSessionVisits; }
  bool isLingerRequested() const { return fLingerRequested; }

 private:
  friend class GXClientManager;

  // What one session adds to its client's totals.
  struct Share {
    bool batching = false;
    bool inBackground = false;
    bool spectator = false;
    bool active = false;
    bool ranging = false;
    double desiredAccuracy = 0;
    double distanceFilter = 0;
  };
  // Smallest first, NaN (a client may ask for it) after every number, so the
  // order stays strict.
  struct NumbersFirst {
    bool operator()(double a, double b) const;
  };
  using Minimums = std::multiset<double, NumbersFirst>;
  // The sum of the shares of one client key's sessions.
  struct Totals {
    size_t sessions = 0;
    size_t batching = 0;
    size_t inBackground = 0;
    size_t spectators = 0;
    size_t ranging = 0;
    Minimums desiredAccuracies;
    Minimums distanceFilters;
  };
  static Share shareOf(GXDaemonClient* session);
  // Brings the recorded location, background-location and ranging use of
  // `key` in step with its sessions (none: nothing in use).
  void recordUsageOfClient(const std::string& key);
  void addShare(const std::string& key, const Share& share);
  void removeShare(const std::string& key, const Share& share);
  // The least of `values`, one `own` left out when `leaveOut`.
  static double leastOf(const Minimums& values, bool leaveOut, double own);

  GXClientManager& fManager;
  std::unordered_map<GXDaemonClient*, Share> fShares;
  std::unordered_map<std::string, Totals> fTotals;
  Sessions fClients;
  // The sessions of each client key, and the key each is filed under: the
  // aggregates walk one client's sessions, not every session.
  std::unordered_map<std::string, std::set<GXDaemonClient*>> fSessionsOfClient;
  std::unordered_map<GXDaemonClient*, std::string> fSessionKeys;
  // The order sessions connected in, and each key's sessions in that order,
  // so newestSessionOfClient (asked on every delivery) walks nothing.
  std::unordered_map<GXDaemonClient*, uint64_t> fConnectSerials;
  std::unordered_map<std::string, std::map<uint64_t, GXDaemonClient*>> fSessionsInConnectOrder;
  uint64_t fLastConnectSerial = 0;
  // A fresh session of a client that already has sessions adds nothing to
  // the client's aggregates while it connects: they are not recomputed.
  GXDaemonClient* fJoiningSession = nullptr;
  uint64_t fAggregateSessionVisits = 0;
  std::shared_ptr<GXTimer> fWatchdogTimer;
  plat::Clock::time_point fWatchdogStart;  // checks are due whole periods after it
  std::shared_ptr<GXTimer> fCrashGraceTimer;
  std::unordered_multimap<std::string, std::string> fInUseAssertions;
  bool fLingerRequested = false;
};
