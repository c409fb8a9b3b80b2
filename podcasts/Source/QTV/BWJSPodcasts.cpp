/*
 * Turns the dictionary a script passes into a re-enabled library podcast or a new subscription.
 * The exported selector hands its first argument to subscribe, which builds one identifier from
 * the feed URL and the numeric id and looks it up on the library's private context. The URL has to
 * pass the http(s) check only when that lookup finds nothing. A new subscription is then posted to
 * the main queue, so kSubscribing means posted, not finished.
 */
#include "podcasts/Source/QTV/BWJSPodcasts.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreIdentifier.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Utility/BWAddPodcastParams.h"

BWJSPodcasts::BWJSPodcasts(const std::shared_ptr<plat::markup::AppContext>& context) : ScriptObject(context) {
  exportSelector("subscribe:", [](const plat::markup::ScriptArguments& a) -> plat::StatusOr<plat::ValueRef> {
    // The outcome is dropped: a script gets the same empty value whether something was subscribed
    // or not.
    if (!a.empty() && !a[0].isFunction()) subscribe(a[0].value);
    return plat::ValueRef();
  });
}

std::optional<int64_t> BWJSPodcasts::storeIdentifier(const plat::ValueRef& value) {
  if (!value) return std::nullopt;
  if (value->is(plat::Kind::Number)) {
    int64_t n = 0;
    value->numberAs(n);
    return n;
  }
  if (!value->is(plat::Kind::String)) return std::nullopt;
  const std::string& text = value->str();
  // strtoll reports overflow through errno and never clears it, so a value left by an earlier call
  // would reject good text.
  errno = 0;
  const long long n = std::strtoll(text.c_str(), nullptr, 10);
  // "0555" and "555abc" both parse to 555 and print as "555", which differs from the input; ""
  // parses to 0 and prints as "0".
  if (errno != 0 || std::to_string(n) != text) return std::nullopt;
  return static_cast<int64_t>(n);
}

BWJSPodcasts::Outcome BWJSPodcasts::subscribe(const plat::ValueRef& dictionary) {
  if (!dictionary || !dictionary->is(plat::Kind::Dictionary)) return Outcome::kNothing;
  const std::optional<int64_t> id = storeIdentifier(dictionary->entry(kItemIdentifierKey));
  plat::ValueRef feed = dictionary->entry(kFeedUrlKey);
  // A feed that is not text counts as empty, which still leaves the id to find a podcast by.
  const std::string feedUrl = feed && feed->is(plat::Kind::String) ? feed->str() : "";
  const BWStoreIdentifier identifier = BWStoreIdentifier::identifierWithFeedUrl(feedUrl, id);

  bool found = false;
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // Waiting is what lets the block use these locals by reference, and what settles found before it
  // is read below.
  ctx->performAndWait([&] {
    auto podcasts = ManagedObjectContextBWAdditions::objectsInEntity(
        *ctx, BWPodcast::kEntityName, BWStoreIdentifier::podcastPredicateForIdentifer(identifier), {});
    if (podcasts.empty()) return;
    BWLibrary::sharedInstance().enableSubscriptionOnPodcastUuid(BWPodcast(podcasts.front()).uuid(), true, *ctx);
    found = true;
  });
  if (found) return Outcome::kReenabled;
  if (feedUrl.empty()) return Outcome::kNothing;
  if (!URLRWAdditions::isHttpURL(feedUrl)) {
    RW_LOG("A script's subscription is refused: its feed is not at an http(s) address");
    return Outcome::kNothing;
  }
  const int64_t collection = BWStorePlatformUtil::wyrmIdToZenoId(id.value_or(0));
  // Captured by copy, since subscribe has usually returned by the time the block runs.
  plat::SerialQueue::main()->async([feedUrl, collection] {
    BWAddPodcastParams params;
    params.setUrl(feedUrl);
    params.setLocation(std::string(kSubscribeLocation));
    params.setStoreCollectionId(collection);
    BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
  });
  return Outcome::kSubscribing;
}
