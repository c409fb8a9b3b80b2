// RWContentLookupService: store content lookups by id. The request is a GET
// of the bag's "podcast-lookup-url" with "id" (the ids, comma-separated) and
// "p" (the profile: "product" or "podcast-product"); the answer is
// {"results": {"<id>": {store fields...}}}. The handler gets a dictionary
// keyed by the decimal text of each requested id the store found (each value
// a dictionary), empty when nothing was found or the request failed. An
// address holds at most kMaxIds ids: a longer list is asked in slices of
// that many and answered once, when every slice has answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Externals/DORovavAdiz/RWBaseStoreService.h"

class RWContentLookupService : public RWBaseStoreService {
 public:
  static constexpr const char* kLookupURLKey = "podcast-lookup-url";
  static constexpr size_t kMaxIds = 200;

  static std::shared_ptr<RWContentLookupService> initWithIds(std::vector<int64_t> ids);
  void setProfile(std::string profile) { profile_ = std::move(profile); }
  const std::string& profile() const { return profile_; }
  Handle request(std::function<void(plat::ValueRef results)> handler);

  std::optional<std::string> createURL() override;

  // The results of an answer body for the requested ids: only those ids,
  // only dictionaries; an empty dictionary for anything unreadable, and then
  // *problem (when given) says why.
  static plat::ValueRef resultsFromResponse(std::string_view body, const std::vector<int64_t>& ids,
                                            std::string* problem = nullptr);

 private:
  Handle requestInSlices(std::function<void(plat::ValueRef results)> handler);

  std::vector<int64_t> ids_;
  std::string profile_ = "product";
};
