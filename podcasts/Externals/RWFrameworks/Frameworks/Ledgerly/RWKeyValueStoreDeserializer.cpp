/*
 * Turns the bytes of a key-value reply into a dictionary, reads its status, and feeds its entries
 * one by one to the transaction's processor. The constructor fixes the status and back-off that
 * the later calls rely on. deserialize() counts every entry as pending before it hands out the
 * first; each finished block or skipped entry lowers that count, and the one that brings it to
 * zero calls the delegate. Sent keys and the delegate must therefore be set before deserialize().
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreDeserializer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/plist/Plist.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

// An integer from a number or a numeric string.
std::optional<int64_t> integerOf(const plat::ValueRef& v) {
  if (!v) return std::nullopt;
  if (v->is(plat::Kind::Number)) {
    int64_t out = 0;
    v->numberAs(out);
    return out;
  }
  if (v->is(plat::Kind::Boolean)) return v->boolValue() ? 1 : 0;
  if (v->is(plat::Kind::String)) {
    const std::string& s = v->str();
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, 10);
    // Lenient, unlike statusOf(): "30s" gives 30 and text without leading digits gives 0.
    if (end == s.c_str()) return 0;
    return n;
  }
  return std::nullopt;
}

// A reply status: a whole number, or a string that is one and nothing else. Anything else (a word, an empty
// string, a fraction, NaN, a boolean) is no status, so the reply cannot pass for a success.
std::optional<int64_t> statusOf(const plat::ValueRef& v) {
  if (!v) return std::nullopt;
  if (v->is(plat::Kind::Number)) {
    int64_t out = 0;
    // A number that does not fit an integer exactly is refused: 1198.0 gives 1198, but 0.5 and NaN
    // give no status.
    if (!v->numberAs(out)) return std::nullopt;
    return out;
  }
  if (v->is(plat::Kind::String)) {
    const std::string& s = v->str();
    // strtoll skips leading blanks and reads an empty string as 0 with end at the string's end, so
    // without this check both " 0" and "" would pass as success.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so a stale value would refuse a good
    // status.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    // The whole string must be consumed: "0 ok" stops after one character of four and is refused.
    if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Text of a string, or the decimal string of a number.
std::optional<std::string> textOf(const plat::ValueRef& v) {
  if (!v) return std::nullopt;
  if (v->is(plat::Kind::String)) return v->str();
  if (v->is(plat::Kind::Number)) {
    if (v->isFloat()) {
      double d = 0;
      v->numberAs(d);
      // Below 9e15 a double holds every whole number exactly, so 5.0 becomes "5". Others go
      // through std::to_string with six decimals: 1.5 becomes "1.500000".
      if (d == std::floor(d) && std::fabs(d) < 9e15) return std::to_string(static_cast<int64_t>(d));
      return std::to_string(d);
    }
    int64_t n = 0;
    v->numberAs(n);
    return std::to_string(n);
  }
  return std::nullopt;
}

struct Row {
  int64_t status;
  const char* description;
  bool fileBug;
};

// Statuses here are distinct, so the order of rows does not affect the lookup. The -1 row also
// serves replies whose status is absent or unreadable.
constexpr Row kRows[] = {
    {0, "Success", false},
    {-1, "Unknown server initialization error", true},
    {-2, "The request was invalid", true},
    {-3, "An unspecified server-side error (type 1) was encountered", true},
    {-4, "The request requires authentication", false},
    {1101, "The client's user agent is not supported", true},
    {1199, "An unspecified server-side error (type 2) was encountered", true},
    {1198, "The putAll had a version mismatch", false},
    {1197, "The request deniend (punted - server too busy)", false},
    {1196, "The domain specified in the request is locked", true},
    {1195, "The request denied (too many recent request)", false},
};
// Only the text and flag of this row are used; the message shows the status received, so 4242
// reads "Unknown status (status = 4242)".
constexpr Row kUnknownRow = {-9999, "Unknown status", true};

}  // namespace

plat::ValueRef RWKeyValueStoreDeserializer::readResponse(const void* bytes, size_t length, std::string* error) {
  // Checked before decoding, so an oversized body costs no parsing. A body of exactly 8388608
  // bytes still passes.
  if (length > kMaxResponseBytes) {
    if (error) *error = "reply larger than " + std::to_string(kMaxResponseBytes) + " bytes";
    return nullptr;
  }
  plat::plist::Error e;
  auto value = plat::plist::decode(bytes, length, &e);
  if (!value) {
    if (error) *error = "reply is not a property list: " + e.description;
    return nullptr;
  }
  // The empty dictionary has no status, so the constructor reads it as -1 and the reply counts as
  // a failure, not a success.
  if (!value->is(plat::Kind::Dictionary)) return plat::Value::dictionary();
  return value;
}

RWKeyValueStoreDeserializer::RWKeyValueStoreDeserializer(std::shared_ptr<RWKeyValueStoreTransaction> transaction,
                                                         plat::ValueRef response)
    : transaction_(std::move(transaction)), response_(std::move(response)) {
  // From here on response_ is never null, which lets the other methods call entry() on it
  // unchecked.
  if (!response_ || !response_->is(plat::Kind::Dictionary)) response_ = plat::Value::dictionary();
  status_ = statusOf(response_->entry("status")).value_or(-1);
  if (status_ == 1197) {
    auto retry = integerOf(response_->entry("retry-seconds")).value_or(0);
    // A negative wait would turn into a huge unsigned number; -5 becomes 0, which hasBackoff()
    // reports as none.
    retrySeconds_ = retry > 0 ? static_cast<uint64_t>(retry) : 0;
  }
}

RWKeyValueStoreError::Ref RWKeyValueStoreDeserializer::requestError() const {
  if (success()) return nullptr;
  const Row* row = &kUnknownRow;
  for (const auto& r : kRows) {
    if (r.status == status_) {
      row = &r;
      break;
    }
  }
  std::string text = std::string(row->description) + " (status = " + std::to_string(static_cast<int32_t>(status_)) +
                     ")" + (row->fileBug ? " Please enable logging and file a bug." : "");
  return RWKeyValueStoreError::keyValueStoreError(status_, std::move(text), transaction_, nullptr, kRequestErrorDomain);
}

std::optional<std::string> RWKeyValueStoreDeserializer::domainVersion() const {
  return textOf(response_->entry("domain-version"));
}

void RWKeyValueStoreDeserializer::deserialize() {
  // Requires an instance owned by a shared_ptr, or shared_from_this() throws. The reference also
  // keeps the object alive if a callback drops the last other owner.
  auto self = shared_from_this();
  isDirty_ = false;
  auto values = response_->entry("values");
  plat::Value::List entries;
  if (values && values->is(plat::Kind::Array)) entries = values->elements();
  const auto version = domainVersion();
  // The server writes a SET whole or not at all: after a mismatch the keys it answered nothing for were not written
  // either, and no merge will ask for them, so the set goes out again while any remain.
  if (transaction_->type() == RWKeyValueStoreTransaction::kSet && versionMismatch()) {
    // Keys are compared as text, so a numeric key 5 answers a sent "5". With "a" and "b" sent and
    // only "a" answered, "b" makes the set dirty.
    std::set<std::string> answered;
    for (const auto& entry : entries)
      if (entry && entry->is(plat::Kind::Dictionary))
        if (auto key = textOf(entry->entry("key"))) answered.insert(*key);
    for (const auto& key : sentKeys_)
      if (!answered.count(key)) isDirty_ = true;
  }
  {
    // The full count must stand before the first merge: a processor may finish at once, and a
    // count built up in the loop would reach zero after the first entry.
    std::lock_guard lock(pendingMutex_);
    pendingDeserializations_.assign(entries.size(), 1);
    pendingCount_ = entries.size();
  }
  auto processor = transaction_->processor();
  if (processor) processor->willProcessResponse(*transaction_, version);
  // With no entries nothing would ever bring the count to zero, so the delegate is called from
  // here.
  if (entries.empty()) {
    if (processor) processor->didProcessResponse(*transaction_, version);
    delegateOperationDidFinish();
    return;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    std::string key;
    std::optional<std::string> entryVersion;
    std::optional<QZDataAdditions::Bytes> data;
    if (entry && entry->is(plat::Kind::Dictionary)) key = textOf(entry->entry("key")).value_or("");
    // An entry that names no key is no value of any: handed on, a processor would take it for its own key and, with
    // no version in it, forget the version it holds.
    if (key.empty()) {
      RW_LOG("[Ledgerly] ERROR: entry %lu of the reply in domain %@ names no key; it is skipped",
             static_cast<unsigned long>(i), transaction_->domain());
      // A skipped entry still holds a place in the count; left pending, it would keep the delegate
      // from being called.
      finishedDeserializationForKey(i);
      continue;
    }
    entryVersion = textOf(entry->entry("version"));
    auto value = entry->entry("value");
    // A value that does not inflate (or inflates beyond the bound) is no data.
    if (value && value->is(plat::Kind::Data)) {
      // A failed inflate leaves data empty, just as a missing value does, and the entry is still
      // merged with its key and version.
      data = QZDataAdditions::QZDataByInflatingWithGZip(value->bytes());
      // A key may hold a feed's address, and so its login: recorded redacted.
      if (!data)
        RW_LOG("[Ledgerly] ERROR: the value of key %@ in domain %@ (%lu bytes) does not inflate; it is skipped",
               plat::URLSessionTask::redactedURL(key), transaction_->domain(),
               static_cast<unsigned long>(value->bytes().size()));
    }
    // A weak reference, so a processor that keeps the block does not keep this object alive; a
    // call after it is gone does nothing.
    std::weak_ptr<RWKeyValueStoreDeserializer> weak = self;
    // The flag is shared by all copies of the block, so a second call through any copy is ignored.
    auto finished = [weak, i, called = std::make_shared<bool>(false)](bool needsResend) {
      auto me = weak.lock();
      if (!me || *called) return;
      *called = true;
      // Must precede the finish below, since the last finish reads isDirty_ to decide on
      // rescheduling.
      if (needsResend) me->isDirty_ = true;
      me->finishedDeserializationForKey(i);
    };
    if (processor)
      processor->mergeData(*transaction_, data, key, version, entryVersion, versionMismatch(), finished);
    else
      finished(false);
  }
  // Says that all entries were handed over, not that their merges have finished.
  if (processor) processor->didProcessResponse(*transaction_, version);
}

// Clears the entry's flag and lowers the count under the lock, so just one caller sees zero: two
// entries go 2, 1, 0. The delegate runs after the lock is released and may call back in without
// deadlock.
void RWKeyValueStoreDeserializer::finishedDeserializationForKey(size_t index) {
  bool last = false;
  {
    std::lock_guard lock(pendingMutex_);
    if (index >= pendingDeserializations_.size() || !pendingDeserializations_[index]) return;
    pendingDeserializations_[index] = 0;
    last = --pendingCount_ == 0;
  }
  if (last) delegateOperationDidFinish();
}

void RWKeyValueStoreDeserializer::delegateOperationDidFinish() {
  auto keep = shared_from_this();
  const int32_t type = transaction_->type();
  // All three must hold: a dirty SET with status 1198 goes out again, while a dirty GET, or a SET
  // with any other status, does not.
  const bool reschedule = versionMismatch() && isDirty_ &&
                          (type == RWKeyValueStoreTransaction::kSet || type == RWKeyValueStoreTransaction::kRemove);
  if (delegate_) delegate_(*this, reschedule);
}
