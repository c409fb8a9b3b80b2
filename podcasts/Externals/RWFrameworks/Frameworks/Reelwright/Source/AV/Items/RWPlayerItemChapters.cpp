#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItemChapters.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

using plat::media::MediaTime;
using plat::media::MediaTimeRange;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "en-US" -> "eng": the three-letter code chapter tracks are labelled with.
std::string threeLetterLanguage(const std::string& identifier) {
  std::string id = identifier;
  std::replace(id.begin(), id.end(), '-', '_');
  const char* iso3 = uloc_getISO3Language(id.c_str());
  return iso3 && *iso3 ? std::string(iso3) : lower(id);
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

MediaTimeRange range(double start, double duration, int32_t timescale) {
  return {MediaTime::fromSeconds(start, timescale), MediaTime::fromSeconds(duration, timescale)};
}

void setRange(RWPlayerChapterInfo& c, MediaTimeRange r) {
  c.setMediaTimeRange(r);
  c.setAssetTimeRange(r);
}

}  // namespace

bool RWPlayerItemChapters::mayHaveChapters(const std::string& url) {
  // A URL's query and fragment are no part of its path; a file path (as
  // plat::media takes it, absolute) may hold "?" and "#" in its names.
  std::string path = url.starts_with('/') ? url : url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return lower(path.substr(dot + 1)) == "m4a";
}

std::optional<std::string> RWPlayerItemChapters::titleLocale(const std::vector<std::string>& available,
                                                             const std::vector<std::string>& preferredLanguages) {
  if (available.empty()) return std::nullopt;
  for (const auto& preferred : preferredLanguages) {
    std::string code = threeLetterLanguage(preferred);
    for (const auto& locale : available)
      if (lower(locale) == code || lower(locale) == lower(preferred)) return locale;
  }
  return available.front();
}

std::optional<RWPlayerItemChapters::Chapters> RWPlayerItemChapters::build(
    const plat::media::Mp4Chapters& media, const std::vector<std::string>& preferredLanguages, double itemDuration) {
  if (media.locales().empty()) return std::nullopt;
  // The locale chooses among the titles only: a picture track carries a
  // language of its own (mostly "und"), its pictures belong to the titles
  // of every locale, and its language must not choose a locale without titles.
  std::vector<std::string> titled;
  for (const auto& group : media.groups) {
    bool hasTitles = std::any_of(group.entries.begin(), group.entries.end(), [](const auto& e) {
      return e.kind == plat::media::Mp4ChapterEntry::Kind::kTitle;
    });
    if (hasTitles && std::find(titled.begin(), titled.end(), group.language) == titled.end())
      titled.push_back(group.language);
  }
  auto locale = titleLocale(titled, preferredLanguages);

  Chapters result;
  for (const auto& group : media.groups) {
    for (const auto& entry : group.entries) {
      if (entry.kind == plat::media::Mp4ChapterEntry::Kind::kTitle && group.language != locale) continue;
      auto c = std::make_shared<RWPlayerChapterInfo>();
      c->setType(RWPlayerChapterInfo::kMetadata);
      if (entry.kind == plat::media::Mp4ChapterEntry::Kind::kArtwork) {
        c->setMetadataType(RWPlayerChapterInfo::kArtwork);
        c->setArtworkData(entry.data);
      } else if (!entry.href.empty()) {
        c->setMetadataType(RWPlayerChapterInfo::kUrl);
        c->setExternalURL(entry.href);
        std::string title = trimmed(entry.title);
        c->setTitle(title.empty() ? entry.href : title);
      } else {
        c->setMetadataType(RWPlayerChapterInfo::kTitle);
        c->setTitle(trimmed(entry.title));
      }
      c->setDuration(entry.duration);
      if (entry.duration < kMinimumDuration) continue;
      if (c->metadataType() == RWPlayerChapterInfo::kTitle && c->title().empty()) continue;
      bool repeated = std::any_of(result.begin(), result.end(), [&](const auto& other) { return other->isEqual(*c); });
      if (repeated) continue;
      c->setTime(entry.time);
      setRange(*c, range(entry.time, entry.duration, kTimescale));
      result.push_back(std::move(c));
    }
  }

  Chapters titles;
  for (const auto& c : result)
    if (c->metadataType() == RWPlayerChapterInfo::kTitle) titles.push_back(c);
  std::stable_sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return a->time() < b->time(); });

  std::shared_ptr<RWPlayerChapterInfo> previous;
  for (const auto& title : titles) {
    auto t = std::make_shared<RWPlayerChapterInfo>();
    t->setType(RWPlayerChapterInfo::kTime);
    t->setMetadataType(RWPlayerChapterInfo::kNone);
    t->setTime(title->time());
    t->setDuration(title->duration());
    t->setTitle(title->title());
    setRange(*t, title->mediaTimeRange());
    if (previous) {
      double length = t->time() - previous->time();
      previous->setDuration(length);
      setRange(*previous, range(previous->time(), length, kTimescale));
    } else if (t->time() != 0) {
      double length = t->time() + t->duration();
      t->setDuration(length);
      t->setTime(0);
      setRange(*t, range(0, length, kTimescale));
    }
    result.push_back(t);
    previous = t;
  }
  if (previous) {
    // The end is the item's duration at one unit per second. An item that
    // knows no length yet (none stored, not opened), or one that ends before
    // the last title starts (a feed's stale duration), ends it where the
    // media's own header says; a chapter never runs backwards.
    auto wholeSeconds = [](double seconds) { return MediaTime::fromSeconds(std::round(seconds), 1).seconds(); };
    double end = wholeSeconds(itemDuration);
    if (!(itemDuration > 0) || end < previous->time()) end = wholeSeconds(media.movieDuration);
    double length = std::max(0.0, end - previous->time());
    previous->setDuration(length);
    setRange(*previous, {MediaTime::fromSeconds(previous->time(), kTimescale), MediaTime::fromSeconds(length, kTimescale)});
  }
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return a->mediaTimeRange().start.compare(b->mediaTimeRange().start) < 0;
  });
  return result;
}
