/*
 * Decides whether store transactions may go out by comparing stored stamps and end times with the
 * clock, and carries most of that state across launches in one archived preference. Admission runs
 * through canScheduleTransaction, which tests the refusals that hold for everything before the
 * stamp of one kind of transaction, and clears what has expired on the way. Most setters change an
 * atomic time and then call saveToUserDefaults, which archives at once but leaves the write to a
 * delayed timer or to writePendingArchive. The stamp map and the pending bytes are guarded by
 * mutex_, which is not recursive.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "platform/clock/Clock.h"
#include "platform/plist/ObjectArchive.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/store/StoreAccount.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

using plat::Value;

// The order is shared: fromArchive picks these names by index and archive() pairs them with an
// array of values, so an entry moved here has to move in both. The service back-off has no name
// here and is not archived.
constexpr const char* kTimes[] = {"QZDSIDCheckTimestamp", "QZAuthenticationNeededTimestamp",
                                  "QZUserAcceptedSyncTimestamp", "QZNetworkingBlockedUntil",
                                  "QZUserCancelledSignInBackOffUntil"};

// typeid on the dereferenced pointer yields the dynamic type, so a subclass gets a name of its own
// even if it adds nothing. The demangled buffer is allocated with malloc and has to be freed here;
// when demangling fails the mangled name serves, and freeing null does nothing.
std::string className(const QZKeyValueStoreTransactionProcessing* processor) {
  if (!processor) return "(null)";
  const char* mangled = typeid(*processor).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && plain ? plain : mangled;
  std::free(plain);
  return out;
}

// The whole seconds of a wait still to run, as an error reports them. A huge or non-finite span (a server's
// retry time, a stored date) is held to a year: converting it unchecked is undefined.
uint64_t wholeSecondsLeft(double span) {
  // NaN has to be tested by name, since it compares false with everything. Other spans round up,
  // so a caller who waits the reported time does not come back early: 0.2 gives 1, 2.0 gives 2,
  // and a negative span gives 0.
  constexpr double kLongest = RWKeyValueStoreClampsController::kNetworkingBlockSeconds;
  if (std::isnan(span) || span > kLongest) return static_cast<uint64_t>(kLongest);
  return span > 0 ? static_cast<uint64_t>(std::ceil(span)) : 0;
}

// A missing entry, one of another kind and a non-finite number all become 0, which reads as "not
// set", so a damaged field lifts its refusal instead of making it endless.
double numberOf(const plat::ValueRef& v) {
  double d = 0;
  if (v && v->is(plat::Kind::Number)) v->numberAs(d);
  return std::isfinite(d) ? d : 0;
}

std::string dateText(double reference) {
  if (reference == 0 || std::isnan(reference)) return "(null)";
  return plat::text::describe(*plat::Value::date(reference));
}

}  // namespace

double RWKeyValueStoreClampsController::rightNow() { return plat::Clock::referenceNow(); }

RWKeyValueStoreClampsController& RWKeyValueStoreClampsController::sharedClampsController() {
  // Releasing the pointer gives up ownership for good, so save timers that captured the controller
  // stay valid until the process ends. The static is initialised once, even when several threads
  // arrive together.
  static RWKeyValueStoreClampsController& shared = *loadFromUserDefaults().release();
  return shared;
}

std::unique_ptr<RWKeyValueStoreClampsController> RWKeyValueStoreClampsController::loadFromUserDefaults() {
  auto stored = RWPreferences::ledgerlyPreferences().objectForKey(kPreferenceKey);
  if (stored && stored->is(plat::Kind::Data)) {
    if (auto decoded = fromArchive(stored->bytes())) return decoded;
  }
  // Dropped, the stored refusals no longer hold: the record says so rather than letting them vanish unseen.
  if (stored)
    RW_LOG("[Ledgerly] ERROR: the stored %@ (%lu bytes) is no clamps record; it is dropped and the clamps start afresh",
           kPreferenceKey, static_cast<unsigned long>(stored->is(plat::Kind::Data) ? stored->bytes().size() : 0));
  return std::make_unique<RWKeyValueStoreClampsController>();
}

std::unique_ptr<RWKeyValueStoreClampsController> RWKeyValueStoreClampsController::fromArchive(
    const std::vector<uint8_t>& bytes) {
  // Only these class names are passed to the decoder, and the root must then name the controller's
  // own class: a well-formed archive of a bare dictionary is refused too.
  auto root = plat::plist::decodeObjectArchive(bytes.data(), bytes.size(),
                                               {kClassName, "NSDictionary", "NSMutableDictionary", "NSDate"});
  if (!root || !root->is(plat::Kind::Dictionary)) return nullptr;
  auto cls = root->entry(plat::plist::kArchiveClassKey);
  if (!cls || !cls->is(plat::Kind::String) || cls->str() != kClassName) return nullptr;
  // Whatever the archive does not hold keeps its default. The sign-in back-off therefore grows
  // from 300 seconds again after a restart, even while a stored end is still running.
  auto out = std::make_unique<RWKeyValueStoreClampsController>();
  out->dsidCheckTimestamp = numberOf(root->entry(kTimes[0]));
  out->authenticationNeededTimestamp = numberOf(root->entry(kTimes[1]));
  out->userAcceptedSyncTimestamp = numberOf(root->entry(kTimes[2]));
  out->networkingBlockedUntil = numberOf(root->entry(kTimes[3]));
  out->userCancelledSignInBackOffUntil = numberOf(root->entry(kTimes[4]));
  auto clamps = root->entry("QZTransactionClamps");
  if (clamps && clamps->is(plat::Kind::Dictionary)) {
    auto keys = clamps->entry("NS.keys");
    auto objects = clamps->entry("NS.objects");
    // Set as soon as the entry exists, even if its arrays are missing or empty, so that archive()
    // writes the entry again.
    out->hasClamps_ = true;
    if (keys && objects && keys->is(plat::Kind::Array) && objects->is(plat::Kind::Array)) {
      // Keys and dates are parallel arrays. With three keys and two dates only the first two pairs
      // are read, and the surplus key is ignored.
      const size_t n = std::min(keys->size(), objects->size());
      for (size_t i = 0; i < n; ++i) {
        const auto& k = keys->elements()[i];
        const auto& date = objects->elements()[i];
        if (!k || !k->is(plat::Kind::String) || !date || !date->is(plat::Kind::Dictionary)) continue;
        // An unreadable date becomes the stamp 0. Its age is then the whole reference time, far
        // over five seconds, so the next transaction of that kind clears it. A repeated key keeps
        // its last date.
        out->transactionClamps_[k->str()] = numberOf(date->entry("NS.time"));
      }
    }
  }
  return out;
}

std::vector<uint8_t> RWKeyValueStoreClampsController::archive() const {
  auto root = Value::dictionary({{plat::plist::kArchiveClassKey, Value::string(kClassName)}});
  {
    // The lock covers the map only. The times below are separate atomics read one by one, so an
    // archive made during a change may hold some old and some new values; the save that follows
    // the change replaces it.
    std::lock_guard lock(mutex_);
    if (hasClamps_) {
      auto keys = Value::array();
      auto objects = Value::array();
      for (const auto& [key, date] : transactionClamps_) {
        keys->append(Value::string(key));
        objects->append(Value::dictionary(
            {{plat::plist::kArchiveClassKey, Value::string("NSDate")}, {"NS.time", Value::float64(date)}}));
      }
      root->setEntry("QZTransactionClamps",
                     Value::dictionary({{plat::plist::kArchiveClassKey, Value::string("NSMutableDictionary")},
                                        {"NS.keys", keys},
                                        {"NS.objects", objects}}));
    }
  }
  // Same order as kTimes. Zeros are left out, and a missing entry reads back as 0.
  const double times[] = {dsidCheckTimestamp, authenticationNeededTimestamp, userAcceptedSyncTimestamp,
                          networkingBlockedUntil, userCancelledSignInBackOffUntil};
  for (size_t i = 0; i < 5; ++i)
    if (times[i] != 0) root->setEntry(kTimes[i], Value::float64(times[i]));
  std::vector<uint8_t> out;
  plat::plist::encodeObjectArchive(*root, plat::plist::Format::Binary, out);
  return out;
}

void RWKeyValueStoreClampsController::saveToUserDefaults() {
  bool wasPending = false;
  {
    // Taken before mutex_, which archive() locks and releases by itself. Neither may be held on
    // entry, so a block given to accessTransactionClampsWithBlock must not save.
    std::lock_guard save(saveMutex_);
    auto bytes = archive();
    std::lock_guard lock(mutex_);
    // Bytes already waiting mean that a timer is already running: ten saves within two seconds
    // start one timer, which writes the tenth archive.
    wasPending = pendingUserDefaultArchivedData_.has_value();
    pendingUserDefaultArchivedData_ = std::move(bytes);
  }
  if (wasPending) return;
  // Each save's timer is invalidated once it fired, so the main loop lets go
  // of it: a fired one-shot timer stays held for a re-arm that never comes.
  auto timer = plat::RunLoopTimer::create(rightNow() + kSaveDelaySeconds, 0, [this](plat::RunLoopTimer& fired) {
    fired.invalidate();
    writePendingArchive();
  });
  plat::RunLoop::main().addTimer(timer);
}

void RWKeyValueStoreClampsController::writePendingArchive() {
  std::optional<std::vector<uint8_t>> bytes;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves the member empty, which makes the next save start a new timer. Should the
    // bytes have been written early, the old timer finds nothing or takes a newer archive. The
    // preference is written after the lock is released.
    bytes.swap(pendingUserDefaultArchivedData_);
  }
  if (bytes) RWPreferences::ledgerlyPreferences().setObject(plat::Value::data(std::move(*bytes)), kPreferenceKey);
}

// Type, processor class and number of keys make up a kind; which keys they are does not count.
// Type 3 with a processor class Name and two keys gives "3-Name-2". These strings are stored, so
// in another format the stamps already saved would no longer match.
std::string RWKeyValueStoreClampsController::keyForTransaction(const RWKeyValueStoreTransaction& transaction) {
  auto processor = transaction.processor();
  return std::to_string(transaction.type()) + "-" + className(processor.get()) + "-" +
         std::to_string(transaction.keys().size());
}

void RWKeyValueStoreClampsController::holdEndsWithinTheirLength(double now) {
  bool held = false;
  auto hold = [&](std::atomic<double>& until, double longest) {
    const double end = until;
    // The spare second keeps an end that was only just set from being moved and saved again. Set a
    // year ahead and followed by a two-year step back, an end lies three years off and is brought
    // to one year from now. The service back-off is not held here, as its length comes from the
    // caller.
    if (end != 0 && end - now > longest + 1) {
      until = now + longest;
      held = true;
    }
  };
  hold(networkingBlockedUntil, kNetworkingBlockSeconds);
  hold(userCancelledSignInBackOffUntil, kLongestSignInBackOff);
  // Saved, or each start would hold the stored end a full length from then.
  if (held) saveToUserDefaults();
}

bool RWKeyValueStoreClampsController::isNetworkingBlocked() {
  if (networkingBlockedUntil == 0) return false;
  holdEndsWithinTheirLength(rightNow());
  if (networkingBlockedUntil > rightNow()) return true;
  // Not saved: the stored end lies in the past as well, and a later load would find it expired in
  // the same way.
  networkingBlockedUntil = 0;
  return false;
}

// Writes *error only when it refuses, and error may be null. Admission leaves no stamp: the repeat
// clamp starts with setTimestampForTransaction, which the caller has to call.
bool RWKeyValueStoreClampsController::canScheduleTransaction(
    const std::shared_ptr<RWKeyValueStoreTransaction>& transaction, RWKeyValueStoreError::Ref* error) {
  auto fail = [&](RWKeyValueStoreError::Ref e) {
    if (error) *error = std::move(e);
    return false;
  };
  // Needed although isNetworkingBlocked does the same: that returns early when no block is set,
  // and the sign-in end would then go unchecked.
  holdEndsWithinTheirLength(rightNow());
  if (isNetworkingBlocked()) return fail(RWKeyValueStoreError::networkingBlockedError(transaction, nullptr));
  const double now = rightNow();
  if (backOffUntil != 0) {
    // At the exact end the refusal still stands, with 0 seconds left. A NaN end compares false as
    // well and so lands in the refusal.
    if (now > backOffUntil) {
      clearBackOff();
    } else {
      return fail(RWKeyValueStoreError::serverClampError(
          transaction, wholeSecondsLeft(backOffUntil - now), nullptr));
    }
  }
  if (userCancelledSignInBackOffUntil != 0) {
    if (now > userCancelledSignInBackOffUntil) {
      // Running out also sets the next interval back to 300 seconds, so the growth counts only
      // cancellations that follow within a back-off.
      clearUserCancelledSignIn();
    } else {
      return fail(RWKeyValueStoreError::userClampError(
          transaction, wholeSecondsLeft(userCancelledSignInBackOffUntil - now), nullptr));
    }
  }
  // Has no end of its own, hence 0 seconds: it holds until the check is cleared or everything is
  // reset.
  if (dsidCheckTimestamp != 0) return fail(RWKeyValueStoreError::userClampError(transaction, 0, nullptr));
  // Without a transaction there is no kind to look up, so only the general refusals apply.
  if (!transaction) return true;
  const std::string key = keyForTransaction(*transaction);
  std::optional<double> stamp;
  // The stamp is copied out because clearTimestampForTransaction below takes the same mutex and
  // would deadlock inside the block.
  accessTransactionClampsWithBlock([&](std::map<std::string, double>& clamps) {
    auto it = clamps.find(key);
    if (it != clamps.end()) stamp = it->second;
  });
  if (!stamp) return true;
  // With a stamp at 100, a request at 103 has age 3 and is refused with 2 seconds left; at 105 it
  // is still refused, at 106 admitted. A stamp an hour ahead of the clock has age 3600 and is
  // dropped.
  const double age = std::fabs(now - *stamp);
  if (age > kRepeatSeconds) {
    clearTimestampForTransaction(transaction);
    return true;
  }
  return fail(RWKeyValueStoreError::serverClampError(
      transaction, wholeSecondsLeft(kRepeatSeconds - age), nullptr));
}

// True means refused, the reverse of canScheduleTransaction. An unset stamp of 0 needs no case of
// its own, being far more than a second old.
bool RWKeyValueStoreClampsController::hasAuthenticatedTooRecentlyForTransaction(
    const std::shared_ptr<RWKeyValueStoreTransaction>& transaction, RWKeyValueStoreError::Ref* error) {
  // As old as it is ahead: a stamp from before the clock went back would otherwise refuse every authenticated
  // request until the clock caught up with it.
  const double elapsed = std::fabs(rightNow() - authenticationNeededTimestamp);
  if (elapsed < 1) {
    if (error)
      *error = RWKeyValueStoreError::userClampError(transaction, wholeSecondsLeft(1 - elapsed),
                                                    nullptr);
    return true;
  }
  return false;
}

bool RWKeyValueStoreClampsController::hasUserRecentlyAcceptedSync() {
  bool recent = false;
  // Exactly 60 seconds still counts. A stamp that is too old is cleared, whereas one accepted
  // under another account stays and only yields false. With nobody signed in then and now, both
  // accounts are 0 and match.
  if (userAcceptedSyncTimestamp != 0 && std::fabs(rightNow() - userAcceptedSyncTimestamp) <= 60)
    recent = userAcceptedSyncAccount_ == activeAccount();
  else
    userAcceptedSyncTimestamp = 0;
  saveToUserDefaults();
  return recent;
}

// The block runs with mutex_ held, so it must not call a method that locks it, such as archive()
// or saveToUserDefaults(). Even a lookup sets hasClamps_, after which the archive carries an entry
// for the map, empty or not.
void RWKeyValueStoreClampsController::accessTransactionClampsWithBlock(
    const std::function<void(std::map<std::string, double>&)>& block) {
  std::lock_guard lock(mutex_);
  hasClamps_ = true;
  block(transactionClamps_);
}

void RWKeyValueStoreClampsController::setTimestampForTransaction(
    const std::shared_ptr<RWKeyValueStoreTransaction>& transaction) {
  if (!transaction) return;
  const std::string key = keyForTransaction(*transaction);
  const double now = rightNow();
  // Not saved here, unlike the clearing below: the stamp reaches the preference with the next save
  // something else starts.
  accessTransactionClampsWithBlock([&](std::map<std::string, double>& clamps) { clamps[key] = now; });
}

void RWKeyValueStoreClampsController::clearTimestampForTransaction(
    const std::shared_ptr<RWKeyValueStoreTransaction>& transaction) {
  if (!transaction) return;
  const std::string key = keyForTransaction(*transaction);
  accessTransactionClampsWithBlock([&](std::map<std::string, double>& clamps) { clamps.erase(key); });
  saveToUserDefaults();
}

void RWKeyValueStoreClampsController::setDSIDCheckTimestamp() {
  dsidCheckTimestamp = rightNow();
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::clearDSIDCheckTimestamp() {
  dsidCheckTimestamp = 0;
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::setAuthenticationRequest() {
  authenticationNeededTimestamp = rightNow();
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::clearAuthenticationRequest() {
  authenticationNeededTimestamp = 0;
  saveToUserDefaults();
}
uint64_t RWKeyValueStoreClampsController::activeAccount() {
  auto account = plat::StoreAccountStore::defaultStore().activeAccount();
  return account ? account->uniqueIdentifier : 0;
}

void RWKeyValueStoreClampsController::setUserAcceptedSyncTimestamp() {
  // Stored before the time, because hasUserRecentlyAcceptedSync reads the time first: a reader who
  // sees the new time also sees the new account.
  userAcceptedSyncAccount_ = activeAccount();
  userAcceptedSyncTimestamp = rightNow();
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::clearUserAcceptedSyncTimestamp() {
  userAcceptedSyncTimestamp = 0;
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::setUserCancelledSignIn() {
  // The current interval is used before it is raised: 300, then 3600, then 18000, since 43200 is
  // cut to the longest.
  userCancelledSignInBackOffUntil = rightNow() + nextUserCancelBackOffInterval;
  nextUserCancelBackOffInterval = std::min(nextUserCancelBackOffInterval * 12, kLongestSignInBackOff);
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::clearUserCancelledSignIn() {
  userCancelledSignInBackOffUntil = 0;
  nextUserCancelBackOffInterval = kFirstSignInBackOff;
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::backOffForTimeInterval(double seconds) {
  // Kept in memory only, so a restart lifts it. The span is taken as given, even when huge or NaN.
  backOffUntil = rightNow() + seconds;
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::clearBackOff() {
  backOffUntil = 0;
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::setNetworkingBlocked() {
  networkingBlockedUntil = rightNow() + kNetworkingBlockSeconds;
  saveToUserDefaults();
}
void RWKeyValueStoreClampsController::clearNetworkingBlocked() { networkingBlockedUntil = 0; }

void RWKeyValueStoreClampsController::reset() {
  // The fields are cleared directly rather than through their own methods, so the whole reset
  // makes one save. The accepted account stays, but counts for nothing while its time is 0.
  accessTransactionClampsWithBlock([](std::map<std::string, double>& clamps) { clamps.clear(); });
  dsidCheckTimestamp = 0;
  authenticationNeededTimestamp = 0;
  backOffUntil = 0;
  networkingBlockedUntil = 0;
  userAcceptedSyncTimestamp = 0;
  userCancelledSignInBackOffUntil = 0;
  nextUserCancelBackOffInterval = kFirstSignInBackOff;
  saveToUserDefaults();
}

std::string RWKeyValueStoreClampsController::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  const std::string indent(29, ' ');
  std::string out = "<RWKeyValueStoreClampsController:" + std::string(address) + ">";
  out += "\n" + indent + "Current Date = " + dateText(rightNow());
  out += "\n" + indent + "dsidCheckTimestamp = " + dateText(dsidCheckTimestamp);
  out += "\n" + indent + "authenticationNeededTimestamp = " + dateText(authenticationNeededTimestamp);
  out += "\n" + indent + "userAcceptedSyncTimestamp = " + dateText(userAcceptedSyncTimestamp);
  out += "\n" + indent + "networkingBlockedUntil = " + dateText(networkingBlockedUntil);
  out += "\n" + indent + "backOffUntil= " + dateText(backOffUntil);
  out += "\n" + indent + "userCancelledSignInBackOffUntil = " + dateText(userCancelledSignInBackOffUntil);
  return out;
}

plat::ValueRef RWKeyValueStoreClampsController::statusValue() {
  auto out = Value::dictionary();
  const double now = rightNow();
  const std::pair<const char*, double> ends[] = {{"networkingBlockedUntil", networkingBlockedUntil},
                                                 {"backOffUntil", backOffUntil},
                                                 {"signInBackOffUntil", userCancelledSignInBackOffUntil}};
  // Lists only ends still ahead and changes nothing: an expired end is left out but not cleared,
  // and one too far off is shown as it stands.
  for (const auto& [name, until] : ends)
    if (until > now) out->setEntry(name, Value::string(dateText(until)));
  if (dsidCheckTimestamp != 0) out->setEntry("accountCheckPending", Value::boolean(true));
  return out;
}
