// BWLibraryLinkService: asks the store's library link (the bag's
// "library-link") for the store page of a feed, reads the podcast's store id
// out of that page's address, stores both on the podcast and asks the store
// info updater for the rest. One instance serves one feed URL; the next URL
// of a chain gets a new instance.
//
// The answer is a page holding an XML property list whose "action" -> "url"
// is the store page. The list is found by a bounded search (the first
// "<plist", the last "</plist>") in a body of at most kMaxPageBytes and read
// with the plist reader's bounds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/StoreQuery.h"
#include "podcasts/Externals/DORovavAdiz/RWBaseStoreService.h"

class BWLibraryLinkService : public RWBaseStoreService {
 public:
  static constexpr const char* kBagKey = "library-link";
  static constexpr size_t kMaxPageBytes = 1 << 20;

  static std::shared_ptr<BWLibraryLinkService> create();

  // The bag's "library-link" with the request's parameters in its query.
  std::optional<std::string> createURL() override;
  // The callback gets the store page URL or nothing; it is not called when
  // the request fails.
  Handle requestWithParams(plat::StoreQuery::Pairs params, std::function<void(std::optional<std::string>)> callback);

  // Looks the feed URLs up in order until the store knows one.
  static void updateZenoIdForPodcast(const std::string& uuid, std::vector<std::string> feedURLs);

  // The page's "action" -> "url", when the page holds one. A page beyond
  // kMaxPageBytes or without a readable list is dropped, and then *problem
  // (when given) says why; a list without the URL is the store's "unknown".
  static std::optional<std::string> storePageURLFromResponse(std::string_view body, std::string* problem = nullptr);

 private:
  plat::StoreQuery::Pairs requestParams_;
};
