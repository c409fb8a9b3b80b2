/*
 * Builds the lookup address from the store bag, sends it through performRequest and reduces the
 * answer to the ids asked for. A list longer than kMaxIds is split into further services of the
 * same class, whose answers are merged under a lock before the handler is called. Failures reach
 * the handler as an empty dictionary, so it never has to tell them from a lookup that found
 * nothing.
 */
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"

#include <algorithm>
#include <mutex>

#include "platform/json/Json.h"
#include "platform/store/StoreQuery.h"
#include "platform/syslog/Syslog.h"

std::shared_ptr<RWContentLookupService> RWContentLookupService::initWithIds(std::vector<int64_t> ids) {
  auto service = std::make_shared<RWContentLookupService>();
  service->ids_ = std::move(ids);
  return service;
}

std::optional<std::string> RWContentLookupService::createURL() {
  plat::ValueRef bag = storeBag();
  plat::ValueRef base = bag && bag->is(plat::Kind::Dictionary) ? bag->entry(kLookupURLKey) : nullptr;
  // Giving no address makes performRequest call the handler at once, on the caller's thread and
  // without a queue.
  if (!base || !base->is(plat::Kind::String) || base->str().empty() || ids_.empty()) return std::nullopt;
  std::string idList;
  for (int64_t id : ids_) {
    if (!idList.empty()) idList.push_back(',');
    idList += std::to_string(id);
  }
  return plat::StoreQuery::appending(base->str(), {{"id", idList}, {"p", profile_}});
}

RWBaseStoreService::Handle RWContentLookupService::request(std::function<void(plat::ValueRef)> handler) {
  if (ids_.size() > kMaxIds) return requestInSlices(std::move(handler));
  // The answer is read later on the queue's thread, so the handler carries its own copy of the
  // ids.
  std::vector<int64_t> ids = ids_;
  return performRequest([handler = std::move(handler), ids](std::optional<std::string> body) {
    if (!body) return handler(plat::Value::dictionary());
    std::string problem;
    plat::ValueRef results = resultsFromResponse(*body, ids, &problem);
    // An answer that is not the lookup wire finds nothing; say so once.
    if (!problem.empty())
      plat::syslog::write(plat::syslog::kWarning, "A store lookup answer of " + std::to_string(body->size()) +
                                                      " bytes was dropped: " + problem);
    handler(results);
  });
}

RWBaseStoreService::Handle RWContentLookupService::requestInSlices(std::function<void(plat::ValueRef)> handler) {
  struct Gathered {
    std::mutex mutex;
    size_t pending = 0;
    plat::ValueRef results = plat::Value::dictionary();
    std::function<void(plat::ValueRef)> handler;
  };
  auto gathered = std::make_shared<Gathered>();
  gathered->handler = std::move(handler);
  // Rounded up: 450 ids give (450 + 199) / 200 = 3 slices. The count must be complete before the
  // first slice is sent, as a slice without an address answers inside the loop.
  gathered->pending = (ids_.size() + kMaxIds - 1) / kMaxIds;
  auto handles = std::make_shared<std::vector<Handle>>();
  for (size_t i = 0; i < ids_.size(); i += kMaxIds) {
    auto slice = initWithIds({ids_.begin() + i, ids_.begin() + std::min(ids_.size(), i + kMaxIds)});
    // A slice is a fresh service, so without these two lines it would ask in the default profile
    // and on the default queue.
    slice->setProfile(profile_);
    slice->setQueue(queue());
    handles->push_back(slice->request([gathered](plat::ValueRef results) {
      std::function<void(plat::ValueRef)> done;
      {
        // Slices may answer on different threads at once. The one that brings the count to zero
        // takes the handler out and calls it after the lock is released, so the handler never runs
        // under the mutex.
        std::lock_guard<std::mutex> g(gathered->mutex);
        for (const auto& [key, item] : results->entries()) gathered->results->setEntry(key, item);
        if (--gathered->pending > 0) return;
        done = std::move(gathered->handler);
      }
      done(gathered->results);
    }));
  }
  // The caller gets one handle that keeps the handles of all the slices.
  return handles;
}

plat::ValueRef RWContentLookupService::resultsFromResponse(std::string_view body, const std::vector<int64_t>& ids,
                                                           std::string* problem) {
  plat::ValueRef out = plat::Value::dictionary();
  auto fail = [&](const char* why) {
    if (problem) *problem = why;
    return out;
  };
  auto parsed = plat::json::parse(body);
  if (!parsed.ok()) return fail("it is not JSON");
  if (!(*parsed)->is(plat::Kind::Dictionary)) return fail("it is not an object");
  plat::ValueRef results = (*parsed)->entry("results");
  if (!results || !results->is(plat::Kind::Dictionary)) return fail("it has no \"results\" object");
  // Going through the requested ids rather than the results leaves out entries nobody asked for,
  // and an id listed twice just sets the same key again.
  for (int64_t id : ids) {
    const std::string key = std::to_string(id);
    plat::ValueRef item = results->entry(key);
    if (item && item->is(plat::Kind::Dictionary)) out->setEntry(key, item);
  }
  return out;
}
