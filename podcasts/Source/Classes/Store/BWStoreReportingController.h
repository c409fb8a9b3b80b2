// BWStoreReportingController: tells the store of downloads, automatic
// downloads, streams, deletions and subscriptions. Each report is a GET of
// the report URL the store bag holds for its type, the podcast and episode
// described in the query (values percent-encoded from UTF-8), sent with the
// application's user agent, plus a metrics event. On the TV requests go out
// only when the bag holds "podcast-pqm-reporting-on-qtv-enabled"; the
// metrics event is recorded either way. Reports are fire and forget: a
// failure is logged once and never retried. Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/store/StoreQuery.h"
#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWPodcast;

class BWStoreReportingController : public BWSingletonOf<BWStoreReportingController> {
 public:
  enum ReportType : int64_t {
    kDownload = 0,
    kAutoDownload = 1,
    kStream = 2,
    kMaterialDelete = 3,
    kSubscribe = 4,
  };
  // Page location codes.
  static constexpr const char* kLocationPodcastSettings = "psst";
  static constexpr const char* kLocationNowPlaying = "psnp";
  static constexpr const char* kLocationScript = "pssf";
  static constexpr const char* kLocationEpisodeStreamed = "epst";
  static constexpr const char* kQTVReportingKey = "podcast-pqm-reporting-on-qtv-enabled";

  // userInfo: an episode's dictionary ("guid", "enclosureURL", "uti",
  // "podcastUuid"; for types 0 and 1 its podcast's under "podcast") or, for
  // type 4, a podcast's ("podcastPID", "title", "feedURL").
  void reportWithType(int64_t type, const plat::ValueRef& userInfo, const std::string& location, uint64_t reason);
  // A stream of a store item: its report parameter text.
  void reportPlaybackFromStore(const std::optional<std::string>& params, uint64_t reason);

  static std::optional<std::string> reportingStringForPlayReason(uint64_t reason);
  static std::optional<std::string> pageTypeForReportType(int64_t type);
  static std::optional<std::string> bagKeyForReportType(int64_t type);
  // Feed and media URLs are recorded redacted (URLSessionTask::redactedURL).
  void recordMetricsEventForType(int64_t type, const plat::StoreQuery::Pairs& data);
  void sendRequest(const std::string& url, const std::optional<std::string>& referer);
  // {"podcastPID", "title", "feedURL", "uuid"} of the podcast; null when there is none.
  static plat::ValueRef _dictionaryForPodcastUuid(const std::string& uuid);
  // The same of a podcast at hand (on its context's queue).
  static plat::ValueRef dictionaryForPodcast(const BWPodcast& podcast);

 private:
  friend class BWSingleton;
  BWStoreReportingController() = default;
};
