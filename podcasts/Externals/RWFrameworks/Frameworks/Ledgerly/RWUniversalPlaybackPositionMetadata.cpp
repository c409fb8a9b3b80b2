/*
 * Builds, encodes and decodes playback-position records and derives the identifier they go by.
 * Values from a media item or a property list pass through realOf(), integerOf(), boolOf() and
 * textOf(), which turn a wrong type into 0, false or nullopt instead of failing.
 * keyValueStorePayload() and metadataWithValuesItemIdentifier() mirror each other, except that the
 * identifier travels outside the payload.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

#include "platform/clock/Clock.h"
#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

using M = RWUniversalPlaybackPositionMetadata;
using plat::Kind;
using plat::Value;
using plat::ValueRef;

// Keeps only non-null values of the names asked for, so a name found in the map has a value and a
// missing one reads as null through operator[].
std::map<std::string, ValueRef> valuesOf(const QZUniversalPlaybackPositionMediaItem& item,
                                         const std::set<std::string>& properties) {
  std::map<std::string, ValueRef> out;
  item.enumerateValuesForProperties(properties, [&](const std::string& name, const ValueRef& value, bool&) {
    if (value && properties.count(name)) out[name] = value;
  });
  return out;
}

// A number's reading (a boolean counts as 0 or 1); 0 for anything else.
double realOf(const ValueRef& v) {
  double d = 0;
  if (v && v->is(Kind::Number)) v->numberAs(d);
  if (v && v->is(Kind::Boolean)) d = v->boolValue() ? 1 : 0;
  // NaN and infinities become 0. A NaN kept in a record would make it unequal even to itself.
  return std::isfinite(d) ? d : 0;
}

int64_t integerOf(const ValueRef& v) {
  int64_t i = 0;
  // An inexact number reads truncated, and clamped to the range (a peer's
  // 1e129 plays are the most there can be); an infinity reads 0, as realOf.
  double d = 0;
  // numberAs(i) answers false for an inexact number yet leaves its reading in i, so 2.5 gives 2;
  // the second reading, as a double, serves only to spot an infinity.
  if (v && v->is(Kind::Number) && !v->numberAs(i) && v->numberAs(d) && std::isinf(d)) i = 0;
  if (v && v->is(Kind::Boolean)) i = v->boolValue() ? 1 : 0;
  return i;
}

bool boolOf(const ValueRef& v) {
  if (v && v->is(Kind::Boolean)) return v->boolValue();
  // Any finite number but 0 is true, 0.5 included; texts are false, unlike in the URL bag's
  // reading.
  return realOf(v) != 0;
}

// A text, or the text reading of a number; nullopt for anything else.
std::optional<std::string> textOf(const ValueRef& v) {
  if (!v) return std::nullopt;
  if (v->is(Kind::String)) return v->str();
  if (v->is(Kind::Number)) {
    int64_t i = 0;
    // A whole number prints in plain decimal; a float goes through %.17g, which has digits enough
    // to tell any two doubles apart. The text is hashed into the identifier, so a change of format
    // would change identifiers.
    if (!v->isFloat() && v->numberAs(i)) return std::to_string(i);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", realOf(v));
    return std::string(buf);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> M::keyValueStoreItemIdentifierForItem(const QZUniversalPlaybackPositionMediaItem& item) {
  auto ids = valuesOf(item, {kPropertyStoreID, kPropertyEntityType});
  const auto entityType = static_cast<int32_t>(integerOf(ids[kPropertyEntityType]));
  uint64_t storeId = 0;
  if (const auto& v = ids[kPropertyStoreID]; v && v->is(Kind::String)) {
    // A text with no leading number gives 0, which counts as having no store id.
    storeId = static_cast<uint64_t>(std::strtoll(v->str().c_str(), nullptr, 10));
  } else if (v && v->is(Kind::Number)) {
    int64_t i = 0;
    storeId = v->numberAs(i) ? static_cast<uint64_t>(i) : static_cast<uint64_t>(realOf(v));
  }
  // A missing entity type reads 0 and so lets the store id through: id 42 with type 0 gives "42",
  // while the same item with type 3 goes on to the hashed texts.
  if (entityType != 3 && entityType != 4 && storeId != 0) return std::to_string(storeId);

  // The order of the lists, and of the names in each, is part of the identifier: changing either
  // would give items already stored another identifier.
  static const std::vector<std::vector<const char*>> kLists = {
      {kPropertyPodcastURL, kPropertyPodcastGUID},
      {kPropertyTitle, kPropertyItemArtist, kPropertyAlbumTitle},
      {kPropertyTitle, kPropertyAlbumTitle},
      {kPropertyTitle, kPropertyItemArtist},
      {kPropertyTitle}};
  for (const auto& list : kLists) {
    // The set serves only for fetching and is sorted; the joining below follows the list's order,
    // so title "A", artist "B" and album "C" hash as "ABC".
    auto values = valuesOf(item, std::set<std::string>(list.begin(), list.end()));
    std::string joined;
    bool usable = true;
    for (const char* name : list) {
      auto text = textOf(values[name]);
      // One missing or empty value rejects the whole list. An item with a title and an album but
      // no artist, and no feed URL, passes over the first two lists and uses (title, album).
      if (!text || text->empty()) {
        usable = false;
        break;
      }
      joined += *text;
    }
    if (!usable || joined.empty()) continue;
    // Without a digest the search goes on with the next list.
    if (auto digest = QZDataAdditions::QZStringByMD5HashingString(joined)) return digest;
  }
  return std::nullopt;
}

M M::metadataWithValuesFromDataSourceItem(const QZUniversalPlaybackPositionMediaItem& item) {
  auto values = valuesOf(item, {kPropertyBookmarkTime, kPropertyMetadataTimestamp, kPropertyHasBeenPlayed,
                                kPropertyPlayCount, kPropertyIsNew});
  M m;
  // Empty when the item has neither a usable store id nor a title or feed values to hash, so
  // callers must expect an empty identifier.
  m.itemIdentifier = keyValueStoreItemIdentifierForItem(item).value_or("");
  // An item with no timestamp counts as older than any real change, while one of the wrong type
  // reads 0, the start of 2001.
  m.timestamp = values.count(kPropertyMetadataTimestamp) ? realOf(values[kPropertyMetadataTimestamp]) : kDistantPast;
  m.bookmarkTime = realOf(values[kPropertyBookmarkTime]);
  m.hasBeenPlayed = boolOf(values[kPropertyHasBeenPlayed]);
  m.playCount = integerOf(values[kPropertyPlayCount]);
  m.isNew = boolOf(values[kPropertyIsNew]);
  return m;
}

// isNew stays false, as this source has no such field.
M M::metadataWithValuesFromDataSourceItem(const RWUPPDataSourceItem& item) {
  M m;
  m.itemIdentifier = item.itemIdentifier;
  m.timestamp = item.timestamp;
  m.bookmarkTime = item.bookmarkTime;
  m.playCount = item.playCount;
  m.hasBeenPlayed = item.hasBeenPlayed;
  return m;
}

std::optional<M> M::metadataWithValuesItemIdentifier(const std::string& itemIdentifier,
                                                     const std::vector<uint8_t>& payload) {
  // Empty bytes never reach the decoder and are refused like undecodable ones, with the log line.
  ValueRef root = payload.empty() ? nullptr : plat::plist::decode(payload.data(), payload.size());
  if (!root) {
    RW_LOG("ERROR: encountered invalid data while unarchiving payload for itemIdentifier: %@", itemIdentifier);
    return std::nullopt;
  }
  if (!root->is(Kind::Dictionary)) return std::nullopt;
  // A payload without "pver" reads as 0 and is accepted, which the payloads written below rely on,
  // as they carry none.
  if (integerOf(root->entry("pver")) != 0) return std::nullopt;
  M m;
  m.itemIdentifier = itemIdentifier;
  // Fields that are missing or of the wrong type read as 0 or false, so a dictionary with none of
  // these keys still gives a record.
  m.bookmarkTime = realOf(root->entry("bktm"));
  // "hpbl" wins when both spellings are there; "hbpl" is the one written below.
  if (auto v = root->entry("hpbl"))
    m.hasBeenPlayed = boolOf(v);
  else
    m.hasBeenPlayed = boolOf(root->entry("hbpl"));
  m.playCount = integerOf(root->entry("plct"));
  m.timestamp = realOf(root->entry("tstm"));
  return m;
}

// The identifier is left out, so whoever reads the payload back has to supply it.
std::vector<uint8_t> M::keyValueStorePayload() const {
  auto dict = Value::dictionary({{"bktm", Value::float64(bookmarkTime)},
                                 {"hbpl", Value::boolean(hasBeenPlayed)},
                                 {"plct", Value::int64(playCount)},
                                 {"tstm", Value::float64(timestamp)}});
  std::vector<uint8_t> out;
  plat::plist::encode(*dict, plat::plist::Format::Binary, out);
  return out;
}

// Plain C++ copying keeps isNew; only this method clears it.
M M::copy() const {
  M m = *this;
  m.isNew = false;
  return m;
}

// Must use the same fields as hash(), or equal records could hash differently. The doubles are
// compared exactly, with no tolerance.
bool M::operator==(const M& o) const {
  return itemIdentifier == o.itemIdentifier && timestamp == o.timestamp && bookmarkTime == o.bookmarkTime &&
         hasBeenPlayed == o.hasBeenPlayed && playCount == o.playCount;
}

size_t M::hash() const {
  return std::hash<std::string>()(itemIdentifier) ^ static_cast<size_t>(hasBeenPlayed) ^
         static_cast<size_t>(playCount) ^ std::hash<double>()(bookmarkTime) ^ std::hash<double>()(timestamp);
}

std::string M::description() const {
  // Negative times print as zero, since converting a negative double to an unsigned type is
  // undefined once it reaches -1.
  const double t = bookmarkTime < 0 ? 0 : bookmarkTime;
  // For 3725.5 seconds: 1 hour, then 125.5 / 60 gives 2 minutes, and 5.5 seconds remain, printed
  // as "01:02:5.50".
  const auto hours = static_cast<unsigned long>(t / 3600);
  const auto minutes = static_cast<unsigned long>((t - hours * 3600.0) / 60);
  const double seconds = t - hours * 3600.0 - minutes * 60.0;
  char bktm[64];
  std::snprintf(bktm, sizeof bktm, "%02lu:%02lu:%.2f", hours, minutes, seconds);
  // The timestamp counts from 2001 and time_t from 1970, so the offset is added: a timestamp of 0
  // prints as 2001-01-01 00:00:00 UTC.
  const time_t when = static_cast<time_t>(timestamp + plat::Clock::kReferenceEpochOffset);
  struct tm tm {};
  gmtime_r(&when, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &tm);
  char head[48];
  std::snprintf(head, sizeof head, "<RWUniversalPlaybackPositionMetadata: %p>", static_cast<const void*>(this));
  return std::string(head) + ": id=" + itemIdentifier + ", bktm=" + bktm + ", hbpl=" + (hasBeenPlayed ? "1" : "0") +
         ", plct=" + std::to_string(playCount) + ", timestamp=" + date;
}
