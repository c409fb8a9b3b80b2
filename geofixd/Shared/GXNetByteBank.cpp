/*
 * Keeps a byte budget for named accounts, refills it once per interval and charges it with traffic
 * reported by the network statistics manager. Accounts, transfers and the tracking count are used
 * on fSilo: public methods go there with sync when they return an answer or must have finished,
 * and with async otherwise. A reported source becomes an entry in fTransfers, is matched to an
 * account by its remote address, and is then billed for the growth of its totals through
 * queryAdjustAccountBalance, which also saves the balance. Define accounts before their
 * connections are matched, because a source that matches none is dropped.
 */
#include "geofixd/Shared/GXNetByteBank.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/clock/Clock.h"
#include "platform/netstats/NetStatsManager.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/timeservice/TimeService.h"

namespace {

// Also stands for an unlimited allowance and for a balance that getMetricsForAccount cannot
// determine.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kLargestDouble = std::numeric_limits<double>::max();

}  // namespace

// Clamps instead of wrapping. Overflow with a positive b means the true result is too small,
// otherwise it is too large: -2 minus the largest int64_t would be one below the smallest, so the
// smallest is returned.
int64_t GXNetByteBank::saturatingSubtract(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::min() : kMax;
}

// --- ComparableSockaddr -----------------------------------------------------

GXNetByteBank::ComparableSockaddr::ComparableSockaddr(const sockaddr* address) {
  // A null address copies nothing; an address family of 0 in storage then means that no address
  // was given.
  if (!address) return;
  if (address->sa_family == AF_INET) {
    std::memcpy(&storage, address, sizeof(sockaddr_in));
    // Only a comparison with zero, so the network byte order of the port does not matter.
    hasPort = reinterpret_cast<const sockaddr_in*>(address)->sin_port != 0;
  } else if (address->sa_family == AF_INET6) {
    std::memcpy(&storage, address, sizeof(sockaddr_in6));
    hasPort = reinterpret_cast<const sockaddr_in6*>(address)->sin6_port != 0;
  } else {
    GXASSERT(false);
  }
}

// Compares family and address bytes but not ports, so an account covers traffic to its address on
// whatever port. Without an address of its own, matchAny alone decides.
bool GXNetByteBank::ComparableSockaddr::matches(const sockaddr_storage& other) const {
  if (storage.ss_family == 0) return matchAny;
  if (storage.ss_family != other.ss_family) return false;
  if (storage.ss_family == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in&>(storage).sin_addr,
                       &reinterpret_cast<const sockaddr_in&>(other).sin_addr, 4) == 0;
  }
  return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr,
                     &reinterpret_cast<const sockaddr_in6&>(other).sin6_addr, 16) == 0;
}

static std::string addressText(const sockaddr_storage& s) {
  if (s.ss_family != AF_INET && s.ss_family != AF_INET6) return "<unknown>";
  // Zeroed so that the text is terminated even if getnameinfo writes nothing.
  char host[NI_MAXHOST] = {};
  socklen_t length = s.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  getnameinfo(reinterpret_cast<const sockaddr*>(&s), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  // Still in network byte order here; ntohs converts it when the text is built.
  uint16_t port = s.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(s).sin_port
                                         : reinterpret_cast<const sockaddr_in6&>(s).sin6_port;
  return std::string(host) + ":" + std::to_string(ntohs(port));
}

std::string GXNetByteBank::ComparableSockaddr::getStringRep() const {
  if (storage.ss_family == 0) return std::string("<match ") + (matchAny ? "ANY" : "NONE") + ">";
  return addressText(storage);
}

// --- AccountInfo ------------------------------------------------------------

void GXNetByteBank::AccountInfo::configure(const ComparableSockaddr& newAddress, int64_t newAllowance,
                                           double interval, double now) {
  address = newAddress;
  allowance = newAllowance;
  refillInterval = interval;
  // Only lowers the balance. With 500 left, a new allowance of 300 leaves 300, while one of 1000
  // leaves 500 until the next refill.
  if (balance > allowance) balance = allowance;

  uint32_t phase = 0;
  std::string udid = GXPlatformInfo::instance().getUniqueDeviceId();
  // The phase spreads refills over the interval but stays the same for a device. Ten groups of
  // four hex digits are added up; the largest sum, 655350, fits easily in 32 bits.
  bool parsed = udid != "NotAvailable" && udid.size() == 40;
  for (size_t i = 0; parsed && i < 40; i += 4) {
    unsigned group = 0;
    auto [end, ec] = std::from_chars(udid.data() + i, udid.data() + i + 4, group, 16);
    // The end check rejects a group that is hex only in part, such as "12g4", where parsing stops
    // early without an error.
    parsed = ec == std::errc() && end == udid.data() + i + 4;
    phase += group;
  }
  if (parsed) {
    phase %= 65536;
  } else {
    GXLOG_ERROR("NBB-Could not get UDID for stable refill timing, falling back on random\n");
    // The low 16 bits of the time in tenths of a second, so this phase depends on when the account
    // is configured.
    phase = static_cast<uint32_t>(static_cast<int64_t>(now * 10)) & 0xffff;
  }
  // Start of the current period plus the phase. With now 100000, interval 86400 and phase 32768
  // this is 86400 + 43200 = 129600. With phase 0 it is 86400, already past, and becomes 172800.
  // One step is enough because the phase is less than a whole interval.
  nextRefillTime = std::floor(now / interval) * interval + (phase / 65536.0) * interval;
  if (nextRefillTime < now) nextRefillTime += interval;
}

// --- the bank ----------------------------------------------------------------

GXNetByteBank& GXNetByteBank::instance() {
  static GXNetByteBank* bank = new GXNetByteBank;  // never destroyed: used from exit paths too
  return *bank;
}

// The process ID is kept to tell this process's connections from those of others when sources are
// added.
GXNetByteBank::GXNetByteBank() : fPid(static_cast<int>(::getpid())) {
  fSilo = GXDispatchSilo::create("GXNetByteBank");
  if (!fSilo) {
    GXLOG_ERROR("NBB-Could not create a dispatch queue for the GXNetByteBank\n");
    // Without a silo the bank stays inert: the public methods test fSilo and then drop the request
    // or return their default.
    return;
  }
  fSilo->sync([this] {
    fTrackingTimer = fSilo->newTimer();
    if (!fTrackingTimer) {
      GXLOG("Generic", kGXLogWarning,
            "NBB-Could not create tracking update timer... billing will be done at connection termination only\n");
      return;
    }
    // Only sets what the timer does; the first startTrackingTransfers arms it.
    fTrackingTimer->setHandler([this] { pollNow(); });
  });
  if (struct if_nameindex* names = if_nameindex()) {
    // The list ends with an entry whose index is 0. The names are a snapshot, so an interface that
    // appears later is logged by its number.
    for (auto* n = names; n->if_index != 0; ++n) fInterfaceNames[static_cast<int>(n->if_index)] = n->if_name;
    if_freenameindex(names);
  } else {
    GXLOG("Generic", kGXLogWarning, "Could not get interface addresses to build index-to-name mapping...");
  }
}

// Leaves now untouched on failure. Callers then differ: define falls back on the system clock, a
// balance query skips the refill, and getMetricsForAccount keeps its maximum values.
bool GXNetByteBank::presentTime(double& now) {
  // The time manager's reference time is the time service's.
  auto reference = plat::timeservice::referenceTime();
  if (!reference) return false;
  now = reference->time;
  return true;
}

void GXNetByteBank::defineAccount(const std::string& name, const sockaddr* address, int64_t allowance,
                                  double refillInterval) {
  bool unlimited = false;
  // An interval of 0 is accepted only together with an allowance of 0, and the pair means
  // unlimited.
  if (refillInterval == 0) {
    if (allowance != 0) {
      GXLOG_ERROR("NBB-Cannot define an account with zero refill interval... ignoring\n");
      return;
    }
    unlimited = true;
    allowance = kMax;
    refillInterval = kUnlimitedRefillInterval;
  }
  if (name.compare(0, std::strlen(kAccountPrefix), kAccountPrefix) != 0) {
    GXLOG_ERROR("NBB-Account names must begin with \"%s\"... ignoring %s\n", kAccountPrefix, name.c_str());
    return;
  }
  ComparableSockaddr comparable(address);
  // The default account takes no address, matches whatever peer is compared with it, and is not
  // subject to the character check that other names go through.
  if (name == kDefaultAccount) {
    GXASSERT(address == nullptr);
    comparable.matchAny = true;
  } else if (name.find_first_not_of(kAllowedCharacters, std::strlen(kAccountPrefix)) != std::string::npos) {
    GXLOG_ERROR("NBB-Account name may contain only characters in %s... ignoring %s\n", kAllowedCharacters,
                name.c_str());
    return;
  }
  GXASSERT(refillInterval >= 3600);
  if (!fSilo) return;
  // Captures copies, since the caller's name and address may be gone by the time this runs.
  fSilo->async([this, name, comparable, allowance, refillInterval, unlimited] {
    define(name, comparable, allowance, refillInterval, unlimited);
  });
}

void GXNetByteBank::define(const std::string& name, const ComparableSockaddr& address, int64_t allowance,
                           double interval, bool unlimited) {
  auto it = fAccounts.find(name);
  // Only a new account takes its balance from the store. Defining an existing one again keeps the
  // balance in memory and changes address, allowance and timing.
  if (it == fAccounts.end()) {
    auto account = std::make_shared<AccountInfo>();
    account->name = name;
    it = fAccounts.emplace(name, account).first;
    if (unlimited) account->balance = allowance;
    persistTryReadBalance(name, account->balance);
  }
  double now;
  if (!presentTime(now)) now = plat::Clock::referenceNow();
  // Comes after the saved balance is read, so that a balance above the new allowance is cut down
  // to it.
  it->second->configure(address, allowance, interval, now);
  GXLOG("Generic", kGXLogStatus, "NBB-Defined account %s, address %s, allowance %lld, refill interval %.0f\n",
        name.c_str(), address.getStringRep().c_str(), static_cast<long long>(allowance), interval);
}

void GXNetByteBank::removeAccount(const std::string& name) {
  if (!fSilo) return;
  fSilo->async([this, name] {
    // Transfers already matched keep the account's name; their later counts are logged as
    // belonging to an unknown account. The saved balance is not erased here.
    if (fAccounts.erase(name) == 0) GXLOG_ERROR("NBB-Can't remove non-existent account %s\n", name.c_str());
  });
}

// Must run on the silo. It corrects the refill time, refills if due and only then deducts, so the
// bytes are charged to the new period. A deduction of 0 is a plain query, which can still refill.
int64_t GXNetByteBank::queryAdjustAccountBalance(AccountInfo& account, int64_t deduction) {
  bool refilled = false;
  double now;
  const bool known = presentTime(now);
  // Example for a clock set back: with interval 3600, next refill 10000 and now 1000, the gap of
  // 9000 holds two whole periods, so the refill moves to 2800.
  if (!known) {
    GXLOG("Generic", kGXLogWarning,
          "NBB-Could not get updated present time... can't evaluate budget refill timing\n");
  } else if (account.nextRefillTime - now > account.refillInterval) {
    // The clock was set back: the next refill comes within a period, at the
    // device's own offset, instead of once the clock has caught up.
    account.nextRefillTime -= std::floor((account.nextRefillTime - now) / account.refillInterval) *
                              account.refillInterval;
  }
  if (known && now > account.nextRefillTime) {
    GXASSERT(account.refillInterval >= 3600);
    // Whole periods at once: a long absence must not loop per period.
    double periods = std::floor((now - account.nextRefillTime) / account.refillInterval) + 1;
    // With next refill 10000, interval 3600 and now 20000, periods is 2 + 1 = 3 and the new time
    // is 20800. The loop after it covers rounding that would leave the time behind now.
    account.nextRefillTime += periods * account.refillInterval;
    while (now > account.nextRefillTime) account.nextRefillTime += account.refillInterval;
    // Set, not added: neither an overdraft nor unused bytes carry over into the new period.
    account.balance = account.allowance;
    refilled = true;
  }
  // The balance is saved only after a deduction or a refill, so plain queries do not write to the
  // store.
  if (deduction != 0) {
    account.balance = saturatingSubtract(account.balance, deduction);
    persistWriteBalance(account.name, account.balance);
  } else if (refilled) {
    persistWriteBalance(account.name, account.balance);
  }
  return account.balance;
}

// Returns 0 for an unknown account, so the caller sees no budget. The intent flag affects only the
// warning, not the result.
int64_t GXNetByteBank::getRemainingBudgetForAccount(const std::string& name, bool intentToTransfer) {
  int64_t result = 0;
  if (!fSilo) return result;
  fSilo->sync([&] {
    auto it = fAccounts.find(name);
    if (it == fAccounts.end()) {
      GXLOG_ERROR("NBB-Can't get remaining bytes for non-existent account %s\n", name.c_str());
      return;
    }
    if (intentToTransfer && fTrackingCount <= 0) {
      GXLOG("Generic", kGXLogWarning,
            "NBB-Client budget query indicates intent to start transfer, but tracking is off");
    }
    result = queryAdjustAccountBalance(*it->second, 0);
  });
  return result;
}

void GXNetByteBank::registerTransferToAccount(const std::string& name, int64_t bytes) {
  if (!fSilo) return;
  fSilo->async([this, name, bytes] {
    auto it = fAccounts.find(name);
    if (it == fAccounts.end()) {
      GXLOG_ERROR("NBB-Can't bill to non-existent account %s\n", name.c_str());
      return;
    }
    queryAdjustAccountBalance(*it->second, bytes);
  });
}

// The outputs start at their maximum values and keep them if the account is unknown or there is no
// reference time.
void GXNetByteBank::getMetricsForAccount(const std::string& name, int64_t& remainingBytes, double& secondsToRefill) {
  remainingBytes = kMax;
  secondsToRefill = kLargestDouble;
  if (!fSilo) return;
  fSilo->sync([&] {
    auto it = fAccounts.find(name);
    if (it == fAccounts.end()) {
      GXLOG_ERROR("NBB-Can't get remaining bytes for non-existent account %s\n", name.c_str());
      return;
    }
    double now;
    if (!presentTime(now)) return;
    remainingBytes = queryAdjustAccountBalance(*it->second, 0);
    // Read after the query, which may have moved the refill time forward.
    secondsToRefill = it->second->nextRefillTime - now;
  });
}

std::optional<sockaddr_storage> GXNetByteBank::getAddressForAccount(const std::string& name) {
  std::optional<sockaddr_storage> result;
  if (!fSilo) return result;
  fSilo->sync([&] {
    auto it = fAccounts.find(name);
    if (it == fAccounts.end()) {
      GXLOG_ERROR("NBB-Can't get address for non-existent account %s\n", name.c_str());
      return;
    }
    // An account without an address, such as the default one, gives an empty result just like an
    // unknown account, though without the error.
    if (it->second->address.storage.ss_family != 0) result = it->second->address.storage;
  });
  return result;
}

void GXNetByteBank::setPromiscuous(bool promiscuous) {
  if (fSilo) fSilo->async([this, promiscuous] { fPromiscuous = promiscuous; });
}

bool GXNetByteBank::isTrackingTransfers() {
  bool on = false;
  if (fSilo) fSilo->sync([&] { on = fTrackingCount > 0; });
  return on;
}

// --- persistence ---------------------------------------------------------------

void GXNetByteBank::connectToPersistentStore() {
  // Opened on the first balance read or write. In promiscuous mode no store is opened, but one
  // that is already open stays in use.
  if (fPersistentStore || fPromiscuous) return;
  fPersistentStore = std::make_shared<GXPersistentStore>(fSilo, "network", GXPersistentStore::kDomainCache, 0, 2);
  std::weak_ptr<GXPersistentStore> weak = fPersistentStore;
  static GXNetByteBank* self = this;
  fPersistentStore->setStoreInterval(
      60.0,
      [](plat::RunLoopTimer&, void*) {
        self->fSilo->async([] {
          // Checked again on the silo, because the store may have been dropped between the timer
          // firing and this block running.
          if (self->fPersistentStore) self->fPersistentStore->storeAndRearm();
        });
      },
      this);
}

void GXNetByteBank::disconnectFromPersistentStore() {
  if (!fSilo) return;
  fSilo->sync([this] {
    if (!fPersistentStore) return;
    fPersistentStore->stop();
    if (!fPersistentStore->store()) {
      GXLOG_ERROR("NBB-Could not flush persistence of accumulated account budget changes");
    }
    // Dropped only after the flush, which needs it. A later balance read or write opens the store
    // again through connectToPersistentStore.
    fPersistentStore.reset();
  });
}

void GXNetByteBank::persistWriteBalance(const std::string& name, int64_t balance) {
  connectToPersistentStore();
  if (!fPersistentStore) return;
  if (!fPersistentStore->set(name.c_str(), std::to_string(static_cast<long long>(balance)))) {
    GXLOG_ERROR("NBB-Error persisting budget level for account %s\n", name.c_str());
  }
}

// Leaves balance at the value it came with unless a complete number was read. A name with nothing
// saved is not an error and is not logged.
void GXNetByteBank::persistTryReadBalance(const std::string& name, int64_t& balance) {
  connectToPersistentStore();
  if (!fPersistentStore) return;
  std::string text;
  if (!fPersistentStore->get(name.c_str(), text, 0)) return;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number in range: "12x" stops before the end and is refused, and so
  // is an empty text.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    GXLOG_ERROR("NBB-Error restoring persisted budget level for account %s\n", name.c_str());
    return;
  }
  balance = value;
}

// --- transfer tracking -----------------------------------------------------------

void GXNetByteBank::startTrackingTransfers() {
  if (!fSilo) return;
  fSilo->async([this] {
    // Starts are counted, and only the first one creates the manager; the last matching stop takes
    // it down.
    if (fTrackingCount++ != 0) return;
    plat::NetStatsHandlers handlers;
    handlers.added = [this](uint64_t s) { onSourceAdded(s); };
    handlers.counts = [this](uint64_t s, const plat::NetStatsCounts& c) {
      onSourceCounts(s, c.txBytes, c.rxBytes, false);
    };
    handlers.removed = [this](uint64_t s, const plat::NetStatsCounts& c) {
      onSourceCounts(s, c.txBytes, c.rxBytes, true);
    };
    auto manager = plat::NetStatsManager::create(std::move(handlers));
    if (!manager.ok()) {
      GXLOG_ERROR("NBB-Could not create the network statistics manager (%s)... tracking not started\n",
                  manager.status().message().c_str());
      return;
    }
    fStatsManager = std::move(*manager);
    if (fTrackingTimer) fTrackingTimer->setNextFireAfterDelay(kTrackingInterval, kTrackingInterval);
    // Polls at once instead of waiting for the first timer interval.
    pollNow();
  });
}

void GXNetByteBank::stopTrackingTransfers() {
  if (!fSilo) return;
  // Waited for: the shutdown saves the daemon's state and exits right after,
  // and the final flush below must have happened by then.
  fSilo->sync([this] {
    if (fTrackingCount == 0) {
      GXLOG_ERROR("NBB-Transfer tracking stop-request unmatched by start... ignoring\n");
      return;
    }
    if (--fTrackingCount != 0) return;
    // The timer is silenced before the manager goes; pollNow also returns early when there is no
    // manager.
    if (fTrackingTimer) fTrackingTimer->setNextFireTime(GXTimer::kNever, GXTimer::kNever);
    if (fStatsManager) pollNow();  // the last counts before the manager goes
    fStatsManager.reset();
    // The last stop comes at shutdown: what was billed since the store's
    // last tick would otherwise be lost.
    if (fPersistentStore && !fPersistentStore->store()) {
      GXLOG_ERROR("NBB-Could not flush persistence of accumulated account budget changes");
    }
  });
}

void GXNetByteBank::pollTransfersNow() {
  if (fSilo) fSilo->sync([this] { pollNow(); });
}

void GXNetByteBank::pollNow() {
  if (!fStatsManager) return;
  plat::Status status = fStatsManager->poll();
  if (!status.ok()) GXLOG_ERROR("NBB-Network statistics poll failed: %s\n", status.message().c_str());
}

void GXNetByteBank::onSourceAdded(uint64_t source) { onSourceDescribed(source); }

// Reached in two ways: from a new source, which is recorded or turned away, and from
// onSourceCounts for a source that has begun to send, which is then matched to an account.
void GXNetByteBank::onSourceDescribed(uint64_t source) {
  auto description = fStatsManager ? fStatsManager->describe(source) : std::nullopt;
  auto it = fTransfers.find(source);
  if (it == fTransfers.end()) {
    if (!description || description->pid < 0) {
      GXLOG_ERROR("NBB-Could not get PID for newly added source... ignoring\n");
      if (fStatsManager) fStatsManager->removeSource(source);
      return;
    }
    // Connections of other processes are tracked only in promiscuous mode.
    if (description->pid != fPid && !fPromiscuous) {
      fStatsManager->removeSource(source);
      return;
    }
    fTransfers.emplace(source, std::make_shared<TrackedTransfer>());
    return;
  } else if (it->second->state == TransferState::AwaitingDescription) {
    // Back to Pending before the attempt, so that an undecided result is tried again with the next
    // counts.
    it->second->state = TransferState::Pending;
    sourceTryDeduceAccount(source, *it->second);
  } else {
    return;
  }
  // No account will pay for this source, so it is forgotten here and the manager is told to stop
  // reporting it.
  if (it->second->state == TransferState::Unbilled) {
    fTransfers.erase(it);
    if (fStatsManager) fStatsManager->removeSource(source);
  }
}

// Ends in one of three ways: Billing with an account name, Unbilled when the peer cannot be used
// or matches nothing, or an early return that leaves the transfer Pending for another try.
void GXNetByteBank::sourceTryDeduceAccount(uint64_t source, TrackedTransfer& transfer) {
  auto description = fStatsManager ? fStatsManager->describe(source) : std::nullopt;
  void* sourceRef = reinterpret_cast<void*>(static_cast<uintptr_t>(source));
  if (!description || description->tcpState.empty()) {
    GXLOG_ERROR("NBB-Could not extract TCP state from source %p... leaving pending\n", sourceRef);
    return;
  }
  // Earlier TCP states are left pending. Closed is accepted too, so a connection that opened and
  // ended between two polls can still be billed.
  if (description->tcpState != "Established" && description->tcpState != "Closed") return;
  if (!description->remote) {
    GXLOG_ERROR("NBB-Could not get remote addr for pending source %p in ESTABLISHED state... ignoring\n",
                sourceRef);
    transfer.state = TransferState::Unbilled;
    return;
  }
  const sockaddr_storage& remote = *description->remote;
  if (remote.ss_family != AF_INET && remote.ss_family != AF_INET6) {
    GXLOG_ERROR("NBB-Could not extract remote sockaddr for source %p... ignoring\n", sourceRef);
    transfer.state = TransferState::Unbilled;
    return;
  }
  ComparableSockaddr peer(reinterpret_cast<const sockaddr*>(&remote));
  if (!peer.hasPort) return;
  // The first match in the order of fAccounts wins, so overlapping accounts depend on that order.
  for (const auto& [name, account] : fAccounts) {
    if (!account->address.matches(remote)) continue;
    GXLOG("Generic", kGXLogStatus, "NBB-Will bill source %p (%s) to account %s\n", sourceRef,
          peer.getStringRep().c_str(), name.c_str());
    transfer.accountName = name;
    transfer.state = TransferState::Billing;
    return;
  }
  transfer.state = TransferState::Unbilled;
}

void GXNetByteBank::onSourceCounts(uint64_t source, int64_t tx, int64_t rx, bool final) {
  void* sourceRef = reinterpret_cast<void*>(static_cast<uintptr_t>(source));
  auto it = fTransfers.find(source);
  if (it == fTransfers.end()) {
    if (final) {
      GXLOG_ERROR("NBB-Trying to remove a source which was never added...\n");
    } else {
      GXLOG_ERROR("NBB-Got counts for unknown source %p... ignoring\n", sourceRef);
    }
    return;
  }
  // Holds its own reference, because onSourceDescribed below may erase the map entry while the
  // transfer is still in use here.
  std::shared_ptr<TrackedTransfer> transfer = it->second;
  if (final && fPromiscuous) {
    auto d = fStatsManager ? fStatsManager->describe(source) : std::nullopt;
    std::string interface = "<#" + std::to_string(d ? d->interfaceIndex : -1) + ">";
    if (d) {
      auto name = fInterfaceNames.find(d->interfaceIndex);
      if (name != fInterfaceNames.end()) interface = name->second;
    }
    std::string address = d && d->remote ? addressText(*d->remote) : "Unknown";
    GXLOG("Generic", kGXLogStatus, "NBB-Summary-Interface:%-7s Addr:%-21s Tx:%-6lld Rx:%-6lld Process:%s\n",
          interface.c_str(), address.c_str(), static_cast<long long>(tx), static_cast<long long>(rx),
          d && !d->processName.empty() ? d->processName.c_str() : "Unknown");
  }
  // Matching waits until something has been sent. Bytes counted before that are not lost, as
  // billing works on totals.
  if (transfer->state == TransferState::Pending && tx > 0) {
    transfer->state = TransferState::AwaitingDescription;
    onSourceDescribed(source);
  }
  if (transfer->state == TransferState::Billing) {
    // Tests for overflow before adding and clamps the sum to the largest value.
    int64_t total = rx > kMax - tx ? kMax : rx + tx;
    auto account = fAccounts.find(transfer->accountName);
    if (account == fAccounts.end()) {
      GXLOG_ERROR("NBB-Cannot bill traffic on known source %p to unknown account %s\n", sourceRef,
                  transfer->accountName.c_str());
    } else if (total != transfer->billedBytes) {
      // Only the difference is charged: with 1000 already billed, tx 300 and rx 1200 make 1500, so
      // 500 is deducted.
      queryAdjustAccountBalance(*account->second, saturatingSubtract(total, transfer->billedBytes));
    }
    // Advanced even when the account is unknown, so bytes seen in that time are not charged if the
    // account is defined again.
    transfer->billedBytes = total;
  }
  // Erases by key, which does nothing if onSourceDescribed has already removed the entry.
  if (final) fTransfers.erase(source);
}
