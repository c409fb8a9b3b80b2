/*
 * Turns loosely typed URL bag values into a context for playback-position sync.
 * loadBagContextFromURLBag() starts four rows that share one Load; each row ends in a store()
 * call, which applies its value under the mutex and counts down, and the call that reaches zero
 * passes the result to the completion. The readings decide which value types are accepted and
 * answer nullopt for the rest, so that the field keeps its default.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUPPBagContext.h"

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/store/StoreURLBag.h"

namespace {

using plat::Kind;
using plat::ValueRef;

// Kept alive by the pointers the callbacks capture. The mutex guards context, firstError and left,
// so the rows may be answered on different threads.
struct Load {
  std::mutex mutex;
  std::shared_ptr<RWUPPBagContext> context = std::make_shared<RWUPPBagContext>();
  std::optional<plat::Status> firstError;
  // One for each row: two URLs, the switch and the interval. A fallback lookup is not counted
  // apart, as its row stores only once; a new row must raise this number.
  int left = 4;
  RWUPPBagContext::Completion completion;
};

}  // namespace

const std::string& RWUPPBagContext::domain() const {
  // Allocated once and never freed, so the reference stays valid even during static destruction.
  static const std::string& d = *new std::string(kDomain);
  return d;
}

std::optional<std::string> RWUPPBagContext::urlReading(const ValueRef& value) {
  if (!value || !value->is(Kind::String) || value->str().empty()) return std::nullopt;
  bool ok = false;
  if (CURLU* h = curl_url()) {
    // With flags 0 curl wants a scheme, so "a.example/x" is refused. The handle serves only as a
    // check; the bag's own text is what is returned.
    ok = curl_url_set(h, CURLUPART_URL, value->str().c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(h);
  }
  return ok ? std::optional<std::string>(value->str()) : std::nullopt;
}

std::optional<bool> RWUPPBagContext::booleanReading(const ValueRef& value) {
  if (!value) return std::nullopt;
  if (value->is(Kind::Boolean)) return value->boolValue();
  if (value->is(Kind::Number)) {
    double d = 0;
    value->numberAs(d);
    return d != 0;
  }
  if (!value->is(Kind::String)) return std::nullopt;
  // True for a leading "Y", "y", "T", "t" or a non-zero digit, after blanks, a sign and zeros.
  const std::string& s = value->str();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  // Nothing but blanks, a sign and zeros: "", "0" and "-00" are false, not nullopt. In " +007" the
  // scan stops at the 7, which gives true.
  if (i == s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<double> RWUPPBagContext::numberReading(const ValueRef& value) {
  if (!value) return std::nullopt;
  double d = 0;
  if (value->is(Kind::Number)) {
    value->numberAs(d);
  } else if (value->is(Kind::String)) {
    // strtod reads a leading number and ignores the rest: "600s" gives 600 and "x" gives 0, which
    // pollingInterval() later turns into 1800.
    d = std::strtod(value->str().c_str(), nullptr);
  } else {
    return std::nullopt;
  }
  // strtod also accepts words such as "inf" and "nan"; they end here as nullopt.
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// The switch and the interval are not carried over: the copy of a disabled context with 600
// seconds answers false and 1800.
std::shared_ptr<RWUPPBagContext> RWUPPBagContext::copy() const {
  auto out = std::make_shared<RWUPPBagContext>();
  out->bag_ = bag_;
  out->baseURLForGETAll_ = baseURLForGETAll_;
  out->baseURLForPUTAll_ = baseURLForPUTAll_;
  return out;
}

void RWUPPBagContext::loadBagContextFromURLBag(std::shared_ptr<plat::StoreURLBag> bag, Completion completion) {
  auto load = std::make_shared<Load>();
  load->completion = std::move(completion);
  // Stores one row's outcome; the last one completes on a queue of the load's own.
  auto store = [load](const std::function<void(RWUPPBagContext&)>& set, std::optional<plat::Status> error) {
    bool last = false;
    {
      std::lock_guard lock(load->mutex);
      // Null when the row had nothing readable; the row still counts down, or the load would never
      // complete.
      if (set) set(*load->context);
      // One kept error fails the whole load, even when other rows have stored their values.
      if (error && !error->ok() && !load->firstError) load->firstError = error;
      last = --load->left == 0;
    }
    if (!last) return;
    // Asynchronous and outside the lock, so the completion runs neither inside a bag callback nor
    // with the mutex held.
    plat::SerialQueue::create("com.zarvo.RWUPPBagContext.load")->async([load] {
      if (load->firstError) return load->completion(nullptr, *load->firstError);
      load->completion(load->context, plat::Status());
    });
  };
  auto urlRow = [bag, store](const std::string& key, const std::string& fallback,
                             std::optional<std::string> RWUPPBagContext::*field) {
    bag->loadValueForKey(key, [bag, store, fallback, field](ValueRef value, plat::Status) {
      // A usable domain value ends the row here. With "kvs-getall.com.zarvo.upp" set to 5 the
      // reading is nullopt, and the URL comes from "kvs-getall".
      if (auto url = urlReading(value))
        return store([url, field](RWUPPBagContext& c) { c.*field = url; }, std::nullopt);
      bag->loadValueForKey(fallback, [store, field](ValueRef value, plat::Status error) {
        auto url = urlReading(value);
        store(url ? std::function<void(RWUPPBagContext&)>([url, field](RWUPPBagContext& c) { c.*field = url; })
                  : nullptr,
              error);
      });
    });
  };
  urlRow("kvs-getall.com.zarvo.upp", "kvs-getall", &RWUPPBagContext::baseURLForGETAll_);
  urlRow("kvs-putall.com.zarvo.upp", "kvs-putall", &RWUPPBagContext::baseURLForPUTAll_);
  bag->loadValueForKey("upp-disabled", [store](ValueRef value, plat::Status) {
    auto disabled = booleanReading(value);
    // No error is passed on, so a failed lookup of the switch leaves sync enabled and does not
    // fail the load by itself.
    store(disabled ? std::function<void(RWUPPBagContext&)>([d = *disabled](RWUPPBagContext& c) { c.UPPDisabled_ = d; })
                   : nullptr,
          std::nullopt);
  });
  bag->loadValueForKey("upp-polling-interval-secs", [store](ValueRef value, plat::Status) {
    auto seconds = numberReading(value);
    store(seconds ? std::function<void(RWUPPBagContext&)>(
                        [s = *seconds](RWUPPBagContext& c) { c.pollingInterval_ = s; })
                  : nullptr,
          std::nullopt);
  });
}
