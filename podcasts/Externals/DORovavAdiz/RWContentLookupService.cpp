#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"

#include "platform/json/Json.h"
#include "platform/store/StoreQuery.h"

std::shared_ptr<RWContentLookupService> RWContentLookupService::initWithIds(std::vector<int64_t> ids) {
  auto service = std::make_shared<RWContentLookupService>();
  if (ids.size() > kMaxIds) ids.resize(kMaxIds);
  service->ids_ = std::move(ids);
  return service;
}

std::optional<std::string> RWContentLookupService::createURL() {
  plat::ValueRef bag = storeBag();
  plat::ValueRef base = bag && bag->is(plat::Kind::Dictionary) ? bag->entry(kLookupURLKey) : nullptr;
  if (!base || !base->is(plat::Kind::String) || base->str().empty() || ids_.empty()) return std::nullopt;
  std::string idList;
  for (int64_t id : ids_) {
    if (!idList.empty()) idList.push_back(',');
    idList += std::to_string(id);
  }
  return plat::StoreQuery::appending(base->str(), {{"id", idList}, {"p", profile_}});
}

RWBaseStoreService::Handle RWContentLookupService::request(std::function<void(plat::ValueRef)> handler) {
  std::vector<int64_t> ids = ids_;
  return performRequest([handler = std::move(handler), ids](std::optional<std::string> body) {
    handler(body ? resultsFromResponse(*body, ids) : plat::Value::dictionary());
  });
}

plat::ValueRef RWContentLookupService::resultsFromResponse(std::string_view body, const std::vector<int64_t>& ids) {
  plat::ValueRef out = plat::Value::dictionary();
  auto parsed = plat::json::parse(body);
  if (!parsed.ok() || !(*parsed)->is(plat::Kind::Dictionary)) return out;
  plat::ValueRef results = (*parsed)->entry("results");
  if (!results || !results->is(plat::Kind::Dictionary)) return out;
  for (int64_t id : ids) {
    const std::string key = std::to_string(id);
    plat::ValueRef item = results->entry(key);
    if (item && item->is(plat::Kind::Dictionary)) out->setEntry(key, item);
  }
  return out;
}
