/*
 * Asks the store for a podcast's page by feed URL and records the store id found in that page's
 * address. The request parameters wait in the service object until createURL joins them to the
 * base address from the store bag. The answer is cut down to its property list, whose "action"
 * dictionary holds the page URL. Feed URLs are tried one after another, each with its own service,
 * until one yields a positive id.
 */
#include "podcasts/Source/Classes/Store/BWLibraryLinkService.h"

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

std::shared_ptr<BWLibraryLinkService> BWLibraryLinkService::create() {
  auto service = std::make_shared<BWLibraryLinkService>();
  // Shared with the store lookups: two store requests at a time.
  service->setQueue(RWBaseStoreService::defaultQueue());
  return service;
}

std::optional<std::string> BWLibraryLinkService::createURL() {
  plat::ValueRef base = BWStoreBag::sharedInstance().bagValueForKey(kBagKey);
  // A bag without a non-empty string under this key gives no URL at all.
  if (!base || !base->is(plat::Kind::String) || base->str().empty()) return std::nullopt;
  return plat::StoreQuery::appending(base->str(), requestParams_);
}

RWBaseStoreService::Handle BWLibraryLinkService::requestWithParams(
    plat::StoreQuery::Pairs params, std::function<void(std::optional<std::string>)> callback) {
  // Set before the request starts, because createURL takes no arguments and reads them from the
  // member.
  requestParams_ = std::move(params);
  return performRequest([callback = std::move(callback)](std::optional<std::string> body) {
    // Without a body the callback never runs, so updateZenoIdForPodcast tries no further feed URL;
    // a body without a page does reach it, as nullopt.
    if (!body) return;
    std::string problem;
    auto page = storePageURLFromResponse(*body, &problem);
    if (!problem.empty())
      RW_LOG("The library link's answer of %lu bytes was dropped: %@", static_cast<unsigned long>(body->size()),
             problem);
    callback(page);
  });
}

std::optional<std::string> BWLibraryLinkService::storePageURLFromResponse(std::string_view body, std::string* problem) {
  auto fail = [problem](std::string why) -> std::optional<std::string> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  if (body.size() > kMaxPageBytes) return fail("it is larger than " + std::to_string(kMaxPageBytes) + " bytes");
  const size_t start = body.find("<plist");
  if (start == std::string_view::npos) return fail("it holds no property list");
  static constexpr std::string_view kEnd = "</plist>";
  const size_t end = body.rfind(kEnd);
  // The second test keeps the unsigned length below from wrapping. For "x<plist></plist>y", start
  // is 1 and end is 8, so 8 + 8 - 1 = 15 characters are kept.
  if (end == std::string_view::npos || end < start) return fail("it holds no property list");
  std::string_view list = body.substr(start, end + kEnd.size() - start);
  plat::plist::Error error;
  plat::ValueRef root = plat::plist::decode(list.data(), list.size(), &error);
  if (!root) return fail("its property list does not read: " + error.description);
  if (!root->is(plat::Kind::Dictionary)) return fail("its property list is not a dictionary");
  plat::ValueRef action = root->entry("action");
  plat::ValueRef url = action && action->is(plat::Kind::Dictionary) ? action->entry("url") : nullptr;
  // A readable list without a page URL leaves the problem text unset, so nothing is logged.
  if (!url || !url->is(plat::Kind::String) || url->str().empty()) return std::nullopt;
  return url->str();
}

void BWLibraryLinkService::updateZenoIdForPodcast(const std::string& uuid, std::vector<std::string> feedURLs) {
  if (uuid.empty() || feedURLs.empty() || feedURLs[0].empty()) return;
  auto service = create();
  const std::string feed = feedURLs[0];
  service->requestWithParams({{"podcastUrl", feed}}, [uuid, feedURLs](std::optional<std::string> page) {
    const int64_t id = page ? URLRWAdditions::cleanUrlToStoreId(*page) : 0;
    if (id > 0) {
      auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
      // Blocking here keeps the captured references valid while the block runs.
      ctx->performAndWait([&] {
        BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
        if (!podcast) return;
        podcast.setInt64("storeCollectionId", id);
        podcast.setString("storeCleanURL", *page);
        if (!ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx))
          return RW_LOG("The store id of podcast %@ was not saved", uuid);
        BWStoreInfoUpdater::updateStoreInfoForEpisodesAndPodcast(uuid, true);
      });
      return;
    }
    // With feeds A, B, C, this passes on {B, C}, then {C}, then stops; an empty URL at the front
    // also ends it.
    if (feedURLs.size() > 1) updateZenoIdForPodcast(uuid, std::vector<std::string>(feedURLs.begin() + 1, feedURLs.end()));
  });
}
