/*
 * Builds and keeps styled description texts. A request first compares the episode's current values
 * with the stored snapshot, then takes or makes the episode's entry, and runs the static building
 * steps only when the entry lacks the wanted variant. Snapshots and texts sit in two caches under
 * the same episode uuid; a changed snapshot, an eviction or a new text size removes texts. The
 * one-argument descriptionForEpisode and metadataForEpisode share the building steps but bypass
 * both caches.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeDescriptionCache.h"

#include <map>

#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodeLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

using plat::text::AttributedString;
using plat::text::Attributes;

namespace {

constexpr const char16_t* kSeparator = u" \u2022 ";

Attributes fontAttributes(const plat::ui::Font& font) { return {{plat::text::kFontAttributeName, font.toValue()}}; }

// A paragraph style here is a dictionary with a single entry, so spacing before a paragraph and
// line spacing come from separate calls and go on separate ranges of the text.
plat::ValueRef paragraph(const char* key, double value) {
  auto p = plat::Value::dictionary();
  p->setEntry(key, plat::Value::float64(value));
  return p;
}

}  // namespace

// The built variants of one episode's text, keyed by descriptionKeyForExpanded. The uuid is
// repeated inside because the eviction callback receives the object without its key.
struct BWEpisodeDescriptionCache::Entry {
  std::string uuid;
  std::map<std::string, AttributedString> texts;
};

// Holds the values in the order of dependantPropertyKeys, so two snapshots can be compared
// position by position. The uuid member needs no comparison of its own: it is the cache key and
// also the first value.
struct BWEpisodeDescriptionCache::Snapshot {
  std::string uuid;
  std::vector<plat::ValueRef> values;
  bool equals(const Snapshot& other) const {
    if (values.size() != other.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      const auto &a = values[i], &b = other.values[i];
      // Two unset values are equal, an unset and a set one are not, and neither case dereferences
      // null.
      if (!a != !b || (a && !a->equals(*b))) return false;
    }
    return true;
  }
};

BWEpisodeDescriptionCache::BWEpisodeDescriptionCache()
    : descriptions_(std::make_unique<RWMemoryCache>()), episodes_(std::make_unique<RWMemoryCache>()) {
  descriptions_->setName("BWEpisodeDescriptionCache.descriptions");
  episodes_->setName("BWEpisodeDescriptionCache.episodes");
  descriptions_->setDelegate(this);
  episodes_->setDelegate(this);
  // Texts carry their fonts, so those built for the old text size cannot be reused. The callback
  // holds this, which is why the token is kept and the observer removed in the destructor.
  textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification,
      [this](const std::string&, const plat::ValueRef&) { invalidate(); });
}

BWEpisodeDescriptionCache::~BWEpisodeDescriptionCache() {
  plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
}

// A change to one of these values drops the episode's texts at its next request. The list is
// allocated once and never freed, so it stays valid during static destruction at exit.
const std::vector<std::string>& BWEpisodeDescriptionCache::dependantPropertyKeys() {
  static const std::vector<std::string>& keys = *new std::vector<std::string>{
      "uuid", "itemDescription", "pubDate", "duration", "playhead", "playState",
      "video", "audio", "externalType", "uti", "byteSize"};
  return keys;
}

// The collapsed text has no footer and never reads the reason, so one key serves it for every
// reason. Expanded with reason 3 gives "3", and a number cannot collide with "c".
std::string BWEpisodeDescriptionCache::descriptionKeyForExpanded(bool expanded, int64_t reason) {
  return expanded ? plat::text::format("%ld", reason) : std::string("c");
}

void BWEpisodeDescriptionCache::invalidate() {
  descriptions_->removeAllObjects();
  episodes_->removeAllObjects();
}

// Objects arrive untyped and the cache they come from decides the cast, so each cache must hold
// only its own type. The uuid is copied out because the object may be gone by the time the queued
// block runs.
void BWEpisodeDescriptionCache::cacheWillEvictObject(RWMemoryCache& cache, const std::shared_ptr<const void>& object) {
  if (!object) return;
  const bool fromEpisodes = &cache == episodes_.get();
  const std::string uuid = fromEpisodes ? static_cast<const Snapshot*>(object.get())->uuid
                                        : static_cast<const Entry*>(object.get())->uuid;
  // The delegate must not call back into the evicting cache: the partner's
  // removal runs later, on the main queue.
  plat::SerialQueue::main()->async([this, uuid, fromEpisodes] {
    (fromEpisodes ? descriptions_ : episodes_)->removeObjectForKey(uuid);
  });
}

// On a first request or a difference the new snapshot is stored and the whole entry goes, so each
// variant is rebuilt on demand: a playhead going from 0 to 120 drops collapsed and expanded texts
// alike.
void BWEpisodeDescriptionCache::updateCacheForEpisode(const BWEpisode& episode) {
  auto now = std::make_shared<Snapshot>();
  now->uuid = episode.uuid();
  for (const auto& key : dependantPropertyKeys()) now->values.push_back(episode.value(key));
  auto kept = episodes_->objectForKey<const Snapshot>(now->uuid);
  if (kept && kept->equals(*now)) return;
  episodes_->setObject(std::shared_ptr<const Snapshot>(now), now->uuid, 1);
  descriptions_->removeObjectForKey(now->uuid);
}

// The returned pointer shares ownership, so the caller can fill and read the entry even if the
// cache drops it meanwhile; the text is then returned but not kept.
std::shared_ptr<BWEpisodeDescriptionCache::Entry> BWEpisodeDescriptionCache::descriptionCacheForEpisodeUuid(
    const std::string& uuid) {
  if (auto entry = descriptions_->objectForKey<Entry>(uuid)) return entry;
  auto entry = std::make_shared<Entry>();
  entry->uuid = uuid;
  descriptions_->setObject(entry, uuid, 1);
  return entry;
}

std::optional<AttributedString> BWEpisodeDescriptionCache::descriptionForEpisode(const BWEpisode& episode,
                                                                                 bool expanded, int64_t reason) {
  if (!episode || episode.uuid().empty()) return std::nullopt;
  // Must run before the entry is fetched. After a change it removes the old entry; one fetched
  // earlier would still hold outdated texts.
  updateCacheForEpisode(episode);
  auto entry = descriptionCacheForEpisodeUuid(episode.uuid());
  const std::string key = descriptionKeyForExpanded(expanded, reason);
  if (auto it = entry->texts.find(key); it != entry->texts.end()) return it->second;
  ++builds_;
  AttributedString text = descriptionTextForEpisode(episode, expanded, reason);
  entry->texts.emplace(key, text);
  return text;
}

// Tries the stored HTML rendition if asked to, then the description without HTML, then the raw
// description. With no text at all it gives none, not an empty string.
std::optional<AttributedString> BWEpisodeDescriptionCache::descriptionBodyTextForEpisode(const BWEpisode& episode,
                                                                                       bool html,
                                                                                       const Attributes& attributes) {
  if (html && episode.boolean("itemDescriptionHasHTML")) {
    // Does not wait for a missing rendition; the plain text below serves for this call.
    if (auto rich = episode.lazyDescriptionWithHTML(false)) {
      AttributedString out = *rich;
      out.addAttributes({0, out.length()}, attributes);
      return out;
    }
  }
  std::string body = episode.string("itemDescriptionWithoutHTML");
  if (body.empty()) body = episode.itemDescription();
  if (body.empty()) return std::nullopt;
  return AttributedString::fromUTF8(body, attributes);
}

// U+FFFC is the object replacement character that stands for the attachment, and the space after
// it keeps the time off the picture, so the result is two characters long. 14 by 10 is used when
// the image is not found.
AttributedString BWEpisodeDescriptionCache::createVideoGlyphAttributedString() {
  auto rw = RWImage::imageNamed(kVideoGlyphName);
  const plat::image::Size size = rw ? rw->image()->size() : plat::image::Size{14, 10};
  auto attachment = plat::Value::dictionary();
  attachment->setEntry("name", plat::Value::string(kVideoGlyphName));
  attachment->setEntry("width", plat::Value::float64(size.width));
  attachment->setEntry("height", plat::Value::float64(size.height));
  // A template: it takes the text's colour where it is drawn.
  attachment->setEntry("template", plat::Value::boolean(true));
  AttributedString glyph(u"\uFFFC", {{plat::ui::kAttachmentAttributeName, attachment}});
  glyph.append(u" ", {});
  return glyph;
}

// Joins up to two parts, the date and the time with its video mark, and sets all of it in bold,
// separators included. Without a usable date, time or video mark there is no prefix.
std::optional<AttributedString> BWEpisodeDescriptionCache::descriptionPrefixTextForEpisode(const BWEpisode& episode,
                                                                                         bool trailingDot,
                                                                                         std::optional<double> now) {
  std::vector<AttributedString> parts;
  if (!episode.isNull("pubDate") && episode.pubDate() > 0)
    parts.push_back(AttributedString::fromUTF8(DateBWAdditions::abbreviatedFriendlyDisplayString(episode.pubDate(), now)));
  std::string time;
  // Time left is preferred for a partially played episode; when that yields nothing, the full
  // duration stands in.
  if (episode.isPartiallyPlayed()) time = BWEpisodeLibrary::timeRemainingStringForEpisode(episode).value_or("");
  if (time.empty()) time = StringBWAdditions::prettyShortStringWithDuration(episode.duration()).value_or("");
  AttributedString second;
  if (episode.isVideo()) {
    if (BWEpisodeLockup::useLayoutForLowEndHardware()) {
      time = time.empty() ? RWLocalization::string("Video")
                          : plat::text::format(RWLocalization::format("%@ (video)"), time);
    } else {
      second = createVideoGlyphAttributedString();
      // The glyph already ends in a space, so without a time the body follows it directly and no
      // separator is wanted.
      if (time.empty()) trailingDot = false;
    }
  }
  second.append(plat::text::toUTF16(time), {});
  if (!second.empty()) parts.push_back(second);
  if (parts.empty()) return std::nullopt;
  AttributedString prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) prefix.append(kSeparator, {});
    prefix.append(parts[i]);
  }
  if (trailingDot) prefix.append(kSeparator, {});
  prefix.addAttributes({0, prefix.length()}, fontAttributes(BWEpisodeLockup::descriptionBoldFont()));
  return prefix;
}

// The date line is left out for an unset or non-positive date, but the size line is always added,
// so the result is never empty. An episode flagged both audio and video is named Audio, which is
// tested first.
std::vector<std::string> BWEpisodeDescriptionCache::infoLines(const BWEpisode& episode) {
  std::vector<std::string> lines;
  if (!episode.isNull("pubDate") && episode.pubDate() > 0)
    lines.push_back(DateBWAdditions::verboseDisplayString(episode.pubDate()));
  const int64_t bytes = episode.int64("byteSize");
  const std::string size = bytes < 1 ? RWLocalization::string("Unknown Size")
                                     : StringRWAdditions::stringWithBytesize(uint64_t(bytes));
  const std::string kind = RWLocalization::string(episode.isAudio()   ? "Audio"
                                                  : episode.isVideo() ? "Video"
                                                                      : "Document");
  lines.push_back(plat::text::format(RWLocalization::format("EPISODE_SIZE_FORMAT", "%@ - %@"), size, kind));
  return lines;
}

// Every line brings its own leading newline, so the footer can be appended to any text. The
// message and the first info line are set off by half a line of spacing, or by a blank line on
// low-end hardware. The regular layout with a message, date and size has three lines after that
// first newline: message, date, size with kind.
AttributedString BWEpisodeDescriptionCache::descriptionFooterTextForEpisode(const BWEpisode& episode,
                                                                          int64_t reason) {
  const plat::ui::Font italic = BWEpisodeLockup::descriptionItalicFont();
  const bool lowEnd = BWEpisodeLockup::useLayoutForLowEndHardware();
  const Attributes styled{
      {plat::text::kParagraphStyleAttributeName, paragraph("paragraphSpacingBefore", italic.lineHeight() / 2)}};
  AttributedString footer;
  const BWPodcast podcast = episode.podcast();
  if (auto message = BWEpisodeUnavailableUtil::longStringForUnavailableReason(
          reason, podcast ? podcast.title() : std::string())) {
    if (lowEnd)
      footer.append(plat::text::toUTF16("\n\n" + *message), {});
    else
      footer.append(plat::text::toUTF16("\n" + *message), styled);
  }
  const auto lines = infoLines(episode);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && lowEnd)
      footer.append(plat::text::toUTF16("\n\n" + lines[i]), {});
    else
      footer.append(plat::text::toUTF16("\n" + lines[i]), i == 0 ? styled : Attributes{});
  }
  footer.addAttributes({0, footer.length()}, fontAttributes(italic));
  return footer;
}

AttributedString BWEpisodeDescriptionCache::descriptionTextForEpisode(const BWEpisode& episode, bool expanded,
                                                                      int64_t reason, std::optional<double> now) {
  // The body comes first although it is shown second: the prefix ends in a separator only if there
  // is text to separate.
  const auto body = descriptionBodyTextForEpisode(episode, false, fontAttributes(BWEpisodeLockup::descriptionFont()));
  const bool hasBody = body && !body->empty();
  AttributedString text;
  if (auto prefix = descriptionPrefixTextForEpisode(episode, hasBody, now)) text.append(*prefix);
  if (body) text.append(*body);
  // Done before the footer is appended because both use the same paragraph attribute; this way the
  // footer keeps its own spacing.
  if (!text.empty())
    text.addAttributes({0, text.length()},
                       {{plat::text::kParagraphStyleAttributeName,
                         paragraph("lineSpacing", BWEpisodeLockup::leading(BWEpisodeLockup::descriptionBoldFont()))}});
  if (expanded) text.append(descriptionFooterTextForEpisode(episode, reason));
  return text;
}

// Prefers the HTML rendition, unlike the cached text, which asks for the plain one. The body is
// put together anew on each call.
std::optional<AttributedString> BWEpisodeDescriptionCache::descriptionForEpisode(const BWEpisode& episode) {
  return descriptionBodyTextForEpisode(episode, true, fontAttributes(BWEpisodeLockup::descriptionFont()));
}

// None for a null pointer or a null episode. Without a date the result is the size line alone,
// with no newline.
std::optional<std::string> BWEpisodeDescriptionCache::metadataForEpisode(const BWEpisode* episode) {
  if (!episode || !*episode) return std::nullopt;
  std::string out;
  for (const auto& line : infoLines(*episode)) out += (out.empty() ? "" : "\n") + line;
  return out;
}
