/*
 * Each notification collects the current uuids in result order, compares them with the snapshot
 * kept from the previous one, replaces that snapshot and then calls the handlers.
 */
#include "podcasts/Source/Classes/Database/FRC/BWUuidQueryObserver.h"

#include <algorithm>
#include <iterator>

std::string BWUuidQueryObserver::addResultsChangedHandler(Handler handler) {
  // Must stay a const Handler: notifyObservers casts back to that type unchecked.
  return addHandler(std::make_shared<const Handler>(std::move(handler)));
}

void BWUuidQueryObserver::controllerDidChangeContent(plat::objectgraph::FetchedResultsController& frc) {
  if (stillObserved(frc)) notifyObservers();
}

void BWUuidQueryObserver::notifyObservers() {
  std::vector<std::string> order;
  results([&](const std::optional<Objects>& objects) {
    // Without objects the order stays empty, so every uuid known before counts as left.
    if (!objects) return;
    order.reserve(objects->size());
    for (const auto& o : *objects) order.push_back(o->stringValue("uuid"));
  });
  std::set<std::string> now(order.begin(), order.end());
  std::optional<std::set<std::string>> left;
  std::set<std::string> entered;
  if (uuidSet_) {
    left.emplace();
    // From {a, b} to {b, c}, left becomes {a} and entered {c}.
    std::set_difference(uuidSet_->begin(), uuidSet_->end(), now.begin(), now.end(), std::inserter(*left, left->end()));
    std::set_difference(now.begin(), now.end(), uuidSet_->begin(), uuidSet_->end(), std::inserter(entered, entered.end()));
  } else {
    entered = now;
  }
  bool sameOrder = uuidOrder_ && *uuidOrder_ == order;
  // Replaced before the handlers run, so one that reads uuidSet() or uuidOrder() sees the new
  // results.
  uuidSet_ = std::move(now);
  uuidOrder_ = std::move(order);
  if (left && left->empty() && entered.empty() && sameOrder) return;
  for (const auto& [token, handler] : handlers()) (*std::static_pointer_cast<const Handler>(handler))(left, entered);
}
