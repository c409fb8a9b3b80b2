/*
 * Reports podcast downloads, streams, deletions and subscriptions to addresses taken from the
 * store bag. A report gathers its parameters as ordered pairs, is recorded as a local metrics
 * event and is then sent as a GET request whose outcome is logged but not returned. Playback from
 * the store takes a second way in, with a query that is already encoded. Both ways meet in the
 * same recording and sending steps, and a report without an address in the bag is neither recorded
 * nor sent.
 */
#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"

#include "platform/store/StoreRequest.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Networking/BWUserAgent.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Utility/BWUTIUtil.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

// Follows the keys down through nested dictionaries. Once a step is absent or is no dictionary the
// value stays null for the rest of the walk, so callers may pass null or a half-filled dictionary.
ValueRef path(const ValueRef& dictionary, std::initializer_list<const char*> keys) {
  ValueRef v = dictionary;
  for (const char* key : keys) v = v && v->is(Kind::Dictionary) ? v->entry(key) : nullptr;
  return v;
}

std::optional<std::string> nonEmpty(const ValueRef& dictionary, std::initializer_list<const char*> keys) {
  ValueRef v = path(dictionary, keys);
  if (!v || !v->is(Kind::String) || v->str().empty()) return std::nullopt;
  return v->str();
}

// Zero counts as no id, and a number sent as text is not accepted either.
std::optional<std::string> nonZero(const ValueRef& dictionary, std::initializer_list<const char*> keys) {
  ValueRef v = path(dictionary, keys);
  int64_t n = 0;
  if (!v || !v->is(Kind::Number) || !v->numberAs(n) || n == 0) return std::nullopt;
  return std::to_string(n);
}

// Absent values add no parameter, so a report never carries a key added here without a value
// behind it.
void add(plat::StoreQuery::Pairs& params, const char* key, const std::optional<std::string>& value) {
  if (value) params.emplace_back(key, *value);
}

// A null podcast adds nothing. The report then has no feedUrl, which is what makes reportWithType
// drop it.
void addPodcast(plat::StoreQuery::Pairs& params, const ValueRef& podcast) {
  add(params, "podcastName", nonEmpty(podcast, {"title"}));
  add(params, "feedUrl", nonEmpty(podcast, {"feedURL"}));
  add(params, "podcastId", nonZero(podcast, {"podcastPID"}));
}

// The kind is derived from the media type. A type that is neither of the two known ones leaves the
// kind out and keeps the rest.
void addEpisode(plat::StoreQuery::Pairs& params, const ValueRef& episode) {
  add(params, "episodeGuid", nonEmpty(episode, {"guid"}));
  add(params, "episodeUrl", nonEmpty(episode, {"enclosureURL"}));
  auto uti = nonEmpty(episode, {"uti"});
  if (uti && *uti == BWUTIUtil::kAudioType) params.emplace_back("episodeKind", "episode");
  else if (uti && *uti == BWUTIUtil::kMovieType) params.emplace_back("episodeKind", "movie");
}

bool hasKey(const plat::StoreQuery::Pairs& params, const std::string& key) {
  for (const auto& [k, v] : params)
    if (k == key) return true;
  return false;
}

std::optional<std::string> bagURL(const std::string& key) {
  ValueRef v = BWStoreBag::sharedInstance().bagValueForKey(key);
  if (!v || !v->is(Kind::String) || v->str().empty()) return std::nullopt;
  return v->str();
}

}  // namespace

// The reason is the index into this list, so the order of the texts is part of the meaning and new
// ones belong at the end. Reason 3 gives "user", and 10 is past the end and gives nothing.
std::optional<std::string> BWStoreReportingController::reportingStringForPlayReason(uint64_t reason) {
  static const char* const kTexts[] = {"none",     "restoration",     "relaypass", "user",  "dashlink",
                                       "magical_moments", "store", "media_remote", "voxa", "quick_actions"};
  if (reason >= sizeof kTexts / sizeof kTexts[0]) return std::nullopt;
  return std::string(kTexts[reason]);
}

std::optional<std::string> BWStoreReportingController::pageTypeForReportType(int64_t type) {
  switch (type) {
    case kDownload: return "download";
    case kAutoDownload: return "auto_download";
    case kStream: return "stream";
    case kMaterialDelete: return "material_delete";
    case kSubscribe: return "subscribe";
    default: return std::nullopt;
  }
}

std::optional<std::string> BWStoreReportingController::bagKeyForReportType(int64_t type) {
  switch (type) {
    case kDownload: return "podcast-pqm-download-url";
    case kAutoDownload: return "podcast-pqm-auto-download-url";
    case kStream: return "podcast-pqm-stream-url";
    case kMaterialDelete: return "podcast-pqm-material-delete-url";
    case kSubscribe: return "podcast-pqm-subscribe-podcast";
    default: return std::nullopt;
  }
}

// What the user info must hold depends on the type: an episode with its podcast nested inside for
// downloads, an episode with a podcastUuid for streams and deletions, and the podcast itself for a
// subscription.
void BWStoreReportingController::reportWithType(int64_t type, const ValueRef& userInfo, const std::string& location,
                                                uint64_t reason) {
  if (location.empty()) return;
  plat::StoreQuery::Pairs params{{"v", "3"}, {"pageLocation", location}, {"podcastType", "1"}};
  auto key = bagKeyForReportType(type);
  std::optional<std::string> url = key ? bagURL(*key) : std::nullopt;
  switch (type) {
    case kDownload:
      addPodcast(params, path(userInfo, {"podcast"}));
      addEpisode(params, userInfo);
      break;
    // An automatic download names the episode by its guid alone, without its media URL or kind.
    case kAutoDownload:
      addPodcast(params, path(userInfo, {"podcast"}));
      add(params, "episodeGuid", nonEmpty(userInfo, {"guid"}));
      break;
    case kStream:
    case kMaterialDelete: {
      addEpisode(params, userInfo);
      auto podcastUuid = nonEmpty(userInfo, {"podcastUuid"});
      // The podcast is looked up in the database by its uuid. One that is not found gives null,
      // adds no feedUrl, and so ends the report further down.
      if (podcastUuid) addPodcast(params, _dictionaryForPodcastUuid(*podcastUuid));
      break;
    }
    case kSubscribe:
      addPodcast(params, userInfo);
      break;
    default:
      break;
  }
  // Reason 0 is the text "none" and is left out rather than sent.
  if (reason != 0)
    if (auto text = reportingStringForPlayReason(reason)) params.emplace_back("play_source", *text);
  if (!url) return;
  // Reports are only sent for a known feed.
  if (!hasKey(params, "feedUrl")) return;
  // Recorded before sending, so the event stands even when the request fails or is held back on a
  // TV.
  recordMetricsEventForType(type, params);
  sendRequest(plat::StoreQuery::appending(*url, params), std::nullopt);
}

// No parameters at all means nothing to report, while an empty string still makes a report. Unlike
// reportWithType, this does not ask for a feedUrl.
void BWStoreReportingController::reportPlaybackFromStore(const std::optional<std::string>& params, uint64_t reason) {
  if (!params) return;
  std::string query = *params;
  if (reason != 0)
    if (auto text = reportingStringForPlayReason(reason)) {
      if (!query.empty()) query.push_back('&');
      query += plat::StoreQuery::encode({{"play_source", *text}});
    }
  auto url = bagURL("podcast-pqm-stream-url");
  if (!url) return;
  // The values are still escaped: the event takes them decoded, as the
  // other reports give them, so a feed's or a media URL's credentials are
  // found and left out. A value whose escapes are no UTF-8 is left out too.
  plat::StoreQuery::Pairs pairs;
  for (const auto& [k, v] : StringRWAdditions::dictionaryByDecomposingQueryStringWithURLDecode(query, true))
    if (auto value = StringRWAdditions::stringByRemovingPercentEscapes(v)) pairs.emplace_back(k, std::move(*value));
  recordMetricsEventForType(kStream, pairs);
  // The query goes out as it came, still escaped, and is joined with & when the address already
  // has a query: `base?x=1` and `v=3` give `base?x=1&v=3`. The decoded pairs above serve the event
  // alone.
  const std::string separator = url->find('?') == std::string::npos ? "?" : "&";
  sendRequest(*url + separator + query, std::nullopt);
}

void BWStoreReportingController::recordMetricsEventForType(int64_t type, const plat::StoreQuery::Pairs& data) {
  ValueRef properties = Value::dictionary();
  // The metrics file is kept in the clear: a private feed's credentials and
  // query tokens stay out of it, while the report itself names the feed as it is.
  for (const auto& [k, v] : data)
    properties->setEntry(k, Value::string(k == "feedUrl" || k == "episodeUrl" ? plat::URLSessionTask::redactedURL(v) : v));
  RWMetrics::recordEvent("reporting_event", pageTypeForReportType(type).value_or(""), properties);
}

void BWStoreReportingController::sendRequest(const std::string& url, const std::optional<std::string>& referer) {
  // On a TV a report goes out only if the bag has an entry under this key. Its presence is what
  // counts, not its value.
  if (isTV() && !BWStoreBag::sharedInstance().bagValueForKey(kQTVReportingKey)) return;
  plat::StoreRequest::Options options;
  options.userAgent = BWUserAgent::userAgent();
  if (referer) options.headers.push_back({"Referer", *referer});
  // The completion runs directly wherever it is called. It holds its own copy of the address,
  // since it may run after this method has returned.
  auto started = plat::StoreRequest::get(
      url, [](std::function<void()> f) { f(); },
      [url](plat::StatusOr<std::string> body) {
        // The query carries feed and media URLs, which may hold a private feed's credentials.
        if (!body.ok())
          RW_LOG("A store report to %@ failed: %@", plat::URLSessionTask::redactedURL(url),
                 plat::statusCodeName(body.status().code()));
      },
      options);
  // This covers a request that could not be started. One that starts and then fails is logged in
  // the completion above.
  if (!started.ok())
    RW_LOG("A store report to %@ was not sent: %@", plat::URLSessionTask::redactedURL(url),
           plat::statusCodeName(started.status().code()));
}

ValueRef BWStoreReportingController::_dictionaryForPodcastUuid(const std::string& uuid) {
  ValueRef out;
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  // The call waits for the block to finish, so writing to a local by reference is sound. The
  // podcast is turned into plain values inside the block, so the database object itself is not
  // used outside its context.
  ctx->performAndWait([&] {
    out = dictionaryForPodcast(BWPodcast::podcastForUuid(*ctx, uuid));
  });
  return out;
}

// Copies the fields with no check for empty ones: an empty title or an id of 0 is dropped later,
// when addPodcast reads the dictionary. The key names here must match the ones read there.
ValueRef BWStoreReportingController::dictionaryForPodcast(const BWPodcast& podcast) {
  if (!podcast) return nullptr;
  ValueRef out = Value::dictionary();
  out->setEntry("uuid", Value::string(podcast.uuid()));
  out->setEntry("title", Value::string(podcast.title()));
  out->setEntry("feedURL", Value::string(podcast.feedURL()));
  out->setEntry("podcastPID", Value::int64(podcast.int64("podcastPID")));
  return out;
}
