// BWStoreIdentifier: a feed URL and a store id (either scheme, may be
// absent) that together find a podcast or an episode in the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/objectgraph/Predicate.h"

class BWStoreIdentifier {
 public:
  using PredicateRef = plat::objectgraph::PredicateRef;

  explicit BWStoreIdentifier(std::string feedUrl, std::optional<int64_t> storeIdentifier = std::nullopt)
      : feedUrl_(std::move(feedUrl)), storeIdentifier_(storeIdentifier) {}
  static BWStoreIdentifier identifierWithFeedUrl(std::string feedUrl,
                                                 std::optional<int64_t> storeIdentifier = std::nullopt) {
    return BWStoreIdentifier(std::move(feedUrl), storeIdentifier);
  }

  const std::string& feedUrl() const { return feedUrl_; }
  std::optional<int64_t> storeIdentifier() const { return storeIdentifier_; }

  // The podcast with this feed URL (or updated feed URL), or with the store
  // id's plain form when that is not 0.
  static PredicateRef podcastPredicateForIdentifer(const BWStoreIdentifier& identifier);
  // The episode whose store track id matches the store id's plain form.
  static PredicateRef episodePredicateForIdentifier(const BWStoreIdentifier& identifier);

 private:
  std::string feedUrl_;
  std::optional<int64_t> storeIdentifier_;
};
