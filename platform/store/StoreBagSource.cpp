/*
 * Finds the bag's address in the preferences, downloads the bag and looks up download limits in
 * it. load() joins the steps: bagURL() gives the address, StoreRequest fetches the body, and
 * parseBag() turns it into a dictionary or an error for the completion. sizeLimit() then works on
 * that dictionary without further fetching.
 */
#include "platform/store/StoreBagSource.h"

#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreRequest.h"

namespace plat {

std::optional<std::string> StoreBagSource::bagURL() {
  ValueRef v = prefs::copyValue(kPreferencesDomain, kBagURLKey, "mobile");
  if (!v || !v->is(Kind::String) || v->str().empty()) return std::nullopt;
  return v->str();
}

StatusOr<ValueRef> StoreBagSource::parseBag(const void* bytes, size_t length) {
  if (length > kMaxBagBytes) return resourceExhaustedError("the bag is larger than " + std::to_string(kMaxBagBytes) + " bytes");
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) return dataLossError("the bag does not read: " + error.description);
  if (!root->is(Kind::Dictionary)) return dataLossError("the bag is not a dictionary");
  return root;
}

Status StoreBagSource::load(HttpExecutor executor, std::function<void(StatusOr<ValueRef>)> completion) {
  auto url = bagURL();
  if (!url) return failedPreconditionError(std::string("no bag address (") + kPreferencesDomain + " " + kBagURLKey + ")");
  StoreRequest::Options options;
  // The transfer gets the same cap that parseBag() checks, so a body too large to parse is refused
  // while it is fetched.
  options.maxBytes = kMaxBagBytes;
  auto request = StoreRequest::get(
      *url, std::move(executor),
      [completion = std::move(completion)](StatusOr<std::string> body) {
        // A failed fetch hands on its own status, not a parse error.
        if (!body.ok()) return completion(body.status());
        completion(parseBag(body->data(), body->size()));
      },
      options);
  return request.ok() ? Status() : request.status();
}

std::optional<int64_t> StoreBagSource::sizeLimit(const ValueRef& bag, const std::string& kind, int networkType) {
  if (!bag || !bag->is(Kind::Dictionary)) return std::nullopt;
  ValueRef constraints = bag->entry(kNetworkConstraintsKey);
  if (!constraints || !constraints->is(Kind::Dictionary)) return std::nullopt;
  ValueRef perKind = constraints->entry(kind);
  if (!perKind || !perKind->is(Kind::Dictionary)) return std::nullopt;
  // Network types are text keys in the bag: type 2 is looked up as "2".
  ValueRef limit = perKind->entry(std::to_string(networkType));
  int64_t n = 0;
  // Floats, numbers that do not fit int64_t and negatives count as no limit given, whereas 0 is
  // returned as a real limit.
  if (!limit || !limit->is(Kind::Number) || limit->isFloat() || !limit->numberAs(n) || n < 0) return std::nullopt;
  return n;
}

}  // namespace plat
