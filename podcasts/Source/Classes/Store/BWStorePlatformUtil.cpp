#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/locale/DateFormatter.h"
#include "platform/locale/Locale.h"
#include "platform/store/StoreQuery.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWUTIUtil.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

ValueRef entry(const ValueRef& v, const char* key) {
  return v && v->is(Kind::Dictionary) ? v->entry(key) : nullptr;
}

ValueRef first(const ValueRef& v) {
  return v && v->is(Kind::Array) && v->size() > 0 ? v->elements()[0] : nullptr;
}

std::optional<int64_t> integer(const ValueRef& v) {
  int64_t n = 0;
  if (!v || !v->is(Kind::Number)) return std::nullopt;
  if (v->isFloat()) {
    double d = 0;
    v->numberAs(d);
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
  }
  v->numberAs(n);
  return n;
}

ValueRef mapIds(const ValueRef& id, int64_t (*convert)(int64_t)) {
  auto n = integer(id);
  return n ? Value::int64(convert(*n)) : nullptr;
}

ValueRef mapList(const ValueRef& ids, int64_t (*convert)(int64_t)) {
  ValueRef out = Value::array();
  if (!ids || !ids->is(Kind::Array)) return out;
  for (const ValueRef& id : ids->elements())
    if (ValueRef converted = mapIds(id, convert)) out->append(converted);
  return out;
}

// The store's "yyyy-MM-dd" as four, two and two ASCII digits of a valid day
// after the Gregorian reform (ICU's calendar is Julian before it) is that
// day's midnight in GMT, what the reader makes of it; read here without the
// reader's number parsing, which was most of a conversion's time. Any other
// text goes to the reader.
std::optional<double> plainReleaseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](size_t at, size_t count) {
    int n = 0;
    for (size_t k = at; k < at + count; ++k) {
      if (text[k] < '0' || text[k] > '9') return -1;
      n = n * 10 + (text[k] - '0');
    }
    return n;
  };
  const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  if (year < 1583 || month < 0 || day < 0) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                         std::chrono::day(unsigned(day))};
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  return double(days) * 86400.0 - plat::locale::kReferenceToUnix;
}

// stringFromDictionary's text as a value. A string value is taken as it is,
// neither copied nor checked again: scalars never change.
ValueRef textValue(const ValueRef& dictionary, const char* key) {
  ValueRef v = entry(dictionary, key);
  if (v && v->is(Kind::String)) return v;
  auto text = BWStorePlatformUtil::stringFromDictionary(dictionary, key);
  return text ? Value::string(*text) : nullptr;
}

}  // namespace

ValueRef BWStorePlatformUtil::wyrmIdNumberToZenoIdNumber(const ValueRef& id) { return mapIds(id, wyrmIdToZenoId); }
ValueRef BWStorePlatformUtil::zenoIdNumberToWyrmIdNumber(const ValueRef& id) { return mapIds(id, zenoIdToWyrmId); }
ValueRef BWStorePlatformUtil::wyrmIdListToZenoIdList(const ValueRef& ids) { return mapList(ids, wyrmIdToZenoId); }
ValueRef BWStorePlatformUtil::zenoIdListToWyrmIdList(const ValueRef& ids) { return mapList(ids, zenoIdToWyrmId); }

bool BWStorePlatformUtil::isAValue(const ValueRef& value) { return value && !value->is(Kind::Null); }

std::optional<std::string> BWStorePlatformUtil::stringFromDictionary(const ValueRef& dictionary,
                                                                     const std::string& key) {
  ValueRef v = entry(dictionary, key.c_str());
  if (!isAValue(v)) return std::nullopt;
  if (v->is(Kind::String)) return v->str();
  if (v->is(Kind::Number)) {
    if (!v->isFloat()) {
      int64_t n = 0;
      v->numberAs(n);
      return std::to_string(n);
    }
    double d = 0;
    v->numberAs(d);
    if (!std::isfinite(d)) return std::nullopt;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return std::string(buffer);
  }
  return std::nullopt;
}

std::string BWStorePlatformUtil::encodedQueryStringFromDictionary(const QueryPairs& pairs) {
  return plat::StoreQuery::encode(pairs);
}

std::optional<std::string> BWStorePlatformUtil::formatDate(const std::string& text) {
  // Made once; ICU formatters are not for concurrent use, hence the lock.
  static std::mutex& lock = *new std::mutex;
  static auto& reader = *new std::unique_ptr<plat::locale::DateFormatter>;
  static auto& writer = *new std::unique_ptr<plat::locale::DateFormatter>;
  std::lock_guard<std::mutex> g(lock);
  if (!reader || !writer) {
    // Read and written in one fixed zone: the text names a day, not an
    // instant, and where the device's clocks skip midnight (Chile's summer
    // time, Brazil's before 2019) that day's local midnight does not exist
    // and the day would not read at all.
    auto r = plat::locale::DateFormatter::withPattern("yyyy-MM-dd", "en_US_POSIX", "GMT");
    auto w = plat::locale::DateFormatter::withStyles(2, 0, false, {}, "GMT");
    if (!r.ok() || !w.ok()) return std::nullopt;
    reader = std::move(*r);
    writer = std::move(*w);
  }
  auto when = plainReleaseDay(text);
  if (!when) when = reader->parse(text);
  if (!when) return std::nullopt;
  return writer->format(*when);
}

ValueRef BWStorePlatformUtil::artworkDictionaryClosestToSize(const ValueRef& list, double size) {
  if (!list || !list->is(Kind::Array)) return nullptr;
  ValueRef best;
  double bestDistance = DBL_MAX;
  for (const ValueRef& artwork : list->elements()) {
    double height = 0;
    ValueRef h = entry(artwork, "height");
    if (h && h->is(Kind::Number)) h->numberAs(height);
    // Compared as the float it is stored as; a store's huge number is the
    // largest float, not a conversion out of range.
    const float heightF = float(std::clamp(height, double(-FLT_MAX), double(FLT_MAX)));
    if (double(heightF) == size) return artwork;
    const double distance = std::fabs(double(heightF) - size);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = artwork;
    }
  }
  return best;
}

ValueRef BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(const ValueRef& dictionary,
                                                                             double artworkSize, bool* restricted) {
  if (!dictionary || !dictionary->is(Kind::Dictionary)) return nullptr;
  {
    ValueRef rating = entry(dictionary, "contentRating");
    if (!isAValue(rating)) rating = entry(entry(dictionary, "contentRatingsBySystem"), "riaa");
    // Read clamped: a rank beyond 64 bits is still above 1. A rank sent as
    // text is read as the number it begins with, so it cannot slip past.
    int64_t rank = 0;
    if (ValueRef r = entry(rating, "rank")) {
      if (r->is(Kind::String)) rank = std::strtoll(r->str().c_str(), nullptr, 10);
      else r->numberAs(rank);
    }
    // The restriction is a preference read from the user's domain, a path
    // built each time: asked only of an item it would refuse.
    if (rank > 1 && !BWIsExplicitContentAllowed()) {
      if (restricted) *restricted = true;
      return nullptr;
    }
  }
  ValueRef offer = first(entry(dictionary, "offers"));
  ValueRef url = entry(entry(offer, "download"), "url");
  if (!url || !url->is(Kind::String) || url->str().empty()) return nullptr;

  ValueRef out = Value::dictionary();
  out->setEntry("assetURL", url);
  const ValueRef feedUrl = textValue(dictionary, "feedUrl");
  const ValueRef podcastTitle = textValue(dictionary, "collectionName");
  const ValueRef episodeTitle = textValue(dictionary, "name");
  if (feedUrl) out->setEntry("feedURL", feedUrl);
  if (podcastTitle) out->setEntry("podcastTitle", podcastTitle);
  if (episodeTitle) out->setEntry("episodeTitle", episodeTitle);
  ValueRef episodeId = wyrmIdNumberToZenoIdNumber(entry(dictionary, "id"));
  if (episodeId) out->setEntry("episodeId", episodeId);
  ValueRef podcastId = entry(dictionary, "collectionId");
  if (isAValue(podcastId)) out->setEntry("podcastId", podcastId->deepCopy());
  if (ValueRef artist = textValue(dictionary, "artistName")) out->setEntry("artistName", artist);
  ValueRef release = entry(dictionary, "releaseDate");
  if (release && release->is(Kind::String))
    if (auto text = formatDate(release->str())) out->setEntry("pubDate", Value::string(*text));
  ValueRef artwork = entry(dictionary, "artwork");
  if (artwork && artwork->is(Kind::Array) && artwork->size() > 0)
    if (ValueRef closest = artworkDictionaryClosestToSize(artwork, artworkSize))
      out->setEntry("artworkURL", Value::array({closest->deepCopy()}));

  ValueRef asset = first(entry(offer, "assets"));
  std::string uti;
  std::optional<std::string> kind;
  ValueRef flavor = entry(asset, "flavor");
  if (asset && isAValue(flavor) && flavor->is(Kind::String)) {
    if (flavor->str().find("Video") != std::string::npos) {
      uti = BWUTIUtil::kVideoType;
      kind = "movie";
    } else if (flavor->str().find("Audio") != std::string::npos) {
      uti = BWUTIUtil::kAudioType;
      kind = "episode";
    }
  }
  ValueRef duration = entry(asset, "duration");
  if (isAValue(duration)) out->setEntry("duration", duration->deepCopy());
  out->setEntry("uti", Value::string(uti));

  QueryPairs report;
  if (auto artistId = stringFromDictionary(dictionary, "artistId")) report.emplace_back("artistId", *artistId);
  if (auto text = stringFromDictionary(dictionary, "collectionId")) report.emplace_back("podcastId", *text);
  if (podcastTitle) report.emplace_back("podcastName", podcastTitle->str());
  report.emplace_back("podcastType", "1");
  if (episodeTitle) report.emplace_back("episodeName", episodeTitle->str());
  if (episodeId) {
    int64_t n = 0;
    episodeId->numberAs(n);
    report.emplace_back("episodeId", std::to_string(n));
  }
  if (kind) report.emplace_back("episodeKind", *kind);
  report.emplace_back("v", "3");
  report.emplace_back("pageLocation", "ntc");
  out->setEntry("reportParams", Value::string(encodedQueryStringFromDictionary(report)));
  return out;
}
