/*
 * Gives typed access to one episode object of the library and keeps its dependent values in step.
 * Changes of play state, playhead and play count stamp metadataTimestamp, while changes of guid,
 * title or author may recompute metadataIdentifier, and an episode whose stamp is still 0 then
 * takes over a stored playback position. An HTML description is kept raw, stripped and as an
 * archived styled rendition that is made on first demand. The setters call no save themselves, but
 * storing the rendition does, in a context of BWDB. The handle may be empty, so lookups that find
 * nothing return an empty BWEpisode rather than fail.
 */
#include "podcasts/Source/Classes/Database/BWEpisode.h"

#include <sys/stat.h>

#include <cmath>

#include "platform/clock/Clock.h"
#include "platform/plist/Plist.h"
#include "platform/text/Format.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/AttributedStringRWAdditions.h"
#include "platform/device/Hardware.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWUTIUtil.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

using Ops = ManagedObjectContextBWAdditions;
using plat::Value;
using plat::ValueRef;

// Only the stored integer 1 allows explicit content; with any other value, 0 included,
// isRestricted() follows isExplicit().
bool BWIsExplicitContentAllowed() {
  return BWUserDefaults::integerForKey(BWEpisode::kExplicitContentRestrictionKey) == 1;
}

namespace {

void recordAction(const char* action, ValueRef data) { RWMetrics::recordUserAction(action, std::move(data)); }

// The styled rendition as stored: a binary property list of the text and its
// runs ({"text", "runs": [{"location", "length", "attributes"}]}).
ValueRef archiveAttributed(const plat::text::AttributedString& s) {
  auto root = Value::dictionary();
  root->setEntry("text", Value::string(s.utf8()));
  auto runs = Value::array();
  for (const auto& run : s.runs()) {
    auto r = Value::dictionary();
    // Locations and lengths count UTF-16 units, not the bytes of the UTF-8 text stored beside
    // them; unarchiveAttributed converts the text back before it applies them.
    r->setEntry("location", Value::int64(static_cast<int64_t>(run.range.location)));
    r->setEntry("length", Value::int64(static_cast<int64_t>(run.range.length)));
    r->setEntry("attributes", Value::dictionary(run.attributes));
    runs->append(r);
  }
  root->setEntry("runs", runs);
  std::vector<uint8_t> bytes;
  // A failed encoding gives null, which lazyDescriptionWithHTML passes on as the value to store;
  // the rendition it returns to its caller is not affected.
  if (!plat::plist::encode(*root, plat::plist::Format::Binary, bytes)) return nullptr;
  return Value::data(std::move(bytes));
}

// Gives nullopt for null, for a value that is not data, and for data without a readable "text".
// Missing or malformed "runs" cost the styling only: the text comes back without attributes.
std::optional<plat::text::AttributedString> unarchiveAttributed(const ValueRef& data) {
  if (!data || !data->is(plat::Kind::Data)) return std::nullopt;
  ValueRef root = plat::plist::decode(data->bytes().data(), data->bytes().size());
  if (!root || !root->is(plat::Kind::Dictionary)) return std::nullopt;
  ValueRef text = root->entry("text");
  if (!text || !text->is(plat::Kind::String)) return std::nullopt;
  struct Run {
    plat::text::Range range;
    ValueRef attributes;
  };
  std::vector<Run> runs;
  if (ValueRef list = root->entry("runs"); list && list->is(plat::Kind::Array)) {
    for (const auto& r : list->elements()) {
      if (!r->is(plat::Kind::Dictionary)) continue;
      // A run without a location or length reads as 0 there and is still kept, provided it has
      // attributes.
      int64_t location = 0, length = 0;
      if (auto v = r->entry("location")) v->numberAs(location);
      if (auto v = r->entry("length")) v->numberAs(length);
      ValueRef attrs = r->entry("attributes");
      // Negative numbers must go before the cast to size_t, which would turn -1 into a huge
      // offset. A run dropped from the middle leaves a gap, so the runs after it are laid over the
      // text by the slower path below.
      if (location < 0 || length < 0 || !attrs || !attrs->is(plat::Kind::Dictionary)) continue;
      runs.push_back({{static_cast<size_t>(location), static_cast<size_t>(length)}, attrs});
    }
  }
  const std::u16string utf16 = plat::text::toUTF16(text->str());
  // Runs as archived lie end to end from the start: appended, they take time
  // linear in their number. Laid one by one over the text, each would split
  // and merge every run (minutes for a feed description of tens of
  // thousands of tags).
  size_t end = 0;
  bool endToEnd = true;
  for (const Run& r : runs) {
    // With 10 units of text, runs {0,4} and {4,6} move end from 0 to 4 to 10 and pass; {5,5} after
    // {0,4} fails on its location. The length is compared with what is left instead of being added
    // first, so a huge length cannot wrap round, and end never passes the size of the text.
    endToEnd = r.range.location == end && r.range.length <= utf16.size() - end;
    if (!endToEnd) break;
    end = r.range.end();
  }
  plat::text::AttributedString s;
  if (endToEnd) {
    const std::u16string_view all(utf16);
    for (const Run& r : runs) s.append(all.substr(r.range.location, r.range.length), r.attributes->entries());
    // Text behind the last run is added without attributes; when the runs cover everything this
    // piece is empty.
    s.append(all.substr(end), {});
    return s;
  }
  s = plat::text::AttributedString(utf16);
  for (const Run& r : runs) s.setAttributes(r.range, r.attributes->entries());
  return s;
}

}  // namespace

// ---- Creation ----

BWEpisode BWEpisode::insertNewEpisode(Context& ctx) {
  ObjectRef inserted = insertObject(ctx, kEntityName);
  BWEpisode e(inserted);
  e.setString("uuid", StringRWAdditions::UUID());
  // Source 2 is one of the two for which setPlayState records no user action, so creating an
  // episode does not show up as one.
  e.setPlayState(kUnplayed, false, 2);
  e.setBoolean("video", false);
  e.setBoolean("audio", false);
  e.setBoolean("externalType", false);
  // Must come after setPlayState, which may stamp the current time. The 0 is what later lets
  // updateUPPIdentifierIfNeeded take over a stored playback position.
  e.setDate("metadataTimestamp", 0);
  e.setLastDatePlayed(0);
  e.setMetadataFirstSyncEligible(true);
  e.setDate("importDate", plat::Clock::referenceNow());
  e.setNew(true, 2);
  e.setBoolean("sentNotification", true);
  return e;
}

// ---- Play state ----

void BWEpisode::setPlayState(int64_t state, bool manually, int32_t source) const {
  if (!object_) return;
  // A null play state is written even when it reads as the wanted number, so that the first call
  // on a new object stores a real value. A change of the manual flag alone also goes through.
  if (state == playState() && !isNull("playState") && playStateManuallySet() == manually) return;
  // Kept before the write, because the steps below depend on which state the episode is leaving.
  int64_t old = playState();
  setInt64("playState", state);
  updateUPPTimestamp();
  // Taking an episode out of the played state by hand lifts the suppression that setAssetURL or
  // setPodcast may have set.
  if (state != kPlayed && manually && old == kPlayed) setBoolean("suppressAutoDownload", false);
  if (state == kPlayed || state == kPartiallyPlayed) {
    setNew(false, source);
    // A partially played episode with its playhead at 1800 goes back to 0 once played. One that
    // goes straight from unplayed to played keeps its playhead.
    if (state == kPlayed && old != kUnplayed) setPlayhead(0);
  }
  if (BWPodcast p = podcast()) p.markPlaylistsForUpdate();
  setBoolean("playStateManuallySet", manually);
  // The cast through uint32_t stores a negative source as a large positive number: -1 becomes
  // 4294967295.
  setInt64("playStateSource", static_cast<int64_t>(static_cast<uint32_t>(source)));
  if (backCatalog()) setBoolean("backCatalog", false);
  double now = plat::Clock::referenceNow();
  // Both dates take the same reading of the clock, so after source 1 marks an episode as played
  // they are equal.
  if (source == 1 && state == kPlayed) setDate("lastUserMarkedAsPlayedDate", now);
  setDate("playStateLastModifiedDate", now);
  // Sources 2 and 6 change the episode like the others but are kept out of the recorded user
  // actions.
  if (source != 2 && source != 6) {
    auto data = Value::dictionary();
    data->setEntry("state", Value::int64(state));
    data->setEntry("manual", Value::boolean(manually));
    data->setEntry("source", Value::int32(source));
    recordAction("episode_play_state", data);
  }
}

void BWEpisode::setNew(bool wanted, int64_t source) const {
  // A call that changes nothing leaves isNewSource alone too, so it tells who last changed the
  // flag, not who last called.
  if (!object_ || wanted == isNew()) return;
  setBoolean("isNew", wanted);
  setInt64("isNewSource", static_cast<int64_t>(static_cast<uint32_t>(source)));
}

// ---- Playhead and position ----

void BWEpisode::setPlayhead(float seconds) const {
  float stored = playhead();
  if (seconds == stored) return;
  // Moves of less than half a second are dropped, measured from the stored value, so small steps
  // still add up: from 10.0, 10.3 is ignored and 10.6 is written. Zero is exempt, or a reset from
  // 0.3 would be lost.
  if (seconds != 0 && std::fabs(seconds - stored) < 0.5f) return;
  setReal("playhead", static_cast<double>(seconds));
  // Reached only after a real write, so dropped moves do not make the position look newer.
  updateUPPTimestamp();
}

// The later of "one minute before the end" and "nine tenths through". 300 seconds give about 270,
// as 240 is earlier; 3600 give 3540, as 3240 is earlier. The two meet at 600 seconds. For tracks
// under a minute the first is negative and the second wins.
double BWEpisode::endOfTrack() const {
  double d = duration();
  return std::max(d - 60, d * static_cast<double>(0.9f));
}

// With a duration of 0 the end of track is 0 as well, so an episode of unknown length is never
// resumable.
bool BWEpisode::isPlayheadResumable() const {
  float p = playhead();
  return p >= 0.1f && p < endOfTrack();
}

double BWEpisode::playbackProgress() const {
  // A duration of 0 gives 0 instead of a division by zero. The result is not capped: a playhead
  // beyond the duration gives more than 1.
  double d = duration();
  return d == 0 ? 0 : playhead() / d;
}

void BWEpisode::setLastDatePlayed(double seconds) const {
  // The episode's own date moves forward only, though a null date takes any value. The podcast is
  // handed the date in either case and decides for itself.
  if (seconds > lastDatePlayed() || isNull("lastDatePlayed")) setDate("lastDatePlayed", seconds);
  if (BWPodcast p = podcast()) p.setLastDatePlayed(seconds);
}

void BWEpisode::setPlayCount(int64_t count) const {
  if (count == playCount()) return;
  setInt64("playCount", count);
  updateUPPTimestamp();
}

// ---- Setters with side effects ----

void BWEpisode::setGuid(const std::optional<std::string>& guid) const {
  auto stored = optionalString("guid");
  // Skips only when both guids exist and are equal; clearing a guid that is already absent still
  // goes on to the identifier.
  if (stored && guid && *stored == *guid) return;
  setString("guid", guid);
  updateUPPIdentifierIfNeeded();
}

// While a guid is set, a new title or author leaves the identifier as it is; without one, either
// change has it worked out again.
void BWEpisode::setTitle(const std::optional<std::string>& title) const {
  setString("title", title);
  if (isNull("guid")) updateUPPIdentifierIfNeeded();
}

void BWEpisode::setAuthor(const std::optional<std::string>& author) const {
  setString("author", author);
  if (isNull("guid")) updateUPPIdentifierIfNeeded();
}

void BWEpisode::setItemDescription(const std::optional<std::string>& description) const {
  setString("itemDescription", description);
  bool html = description && StringRWAdditions::hasHTML(*description);
  setBoolean("itemDescriptionHasHTML", html);
  // For plain text the stripped copy is left untouched, which does no harm to bestDescription():
  // it looks at the flag first and then reads the raw description.
  if (html) setString("itemDescriptionWithoutHTML", StringBWAdditions::stringBySmartlyStrippingHTML(*description));
}

void BWEpisode::setUti(const std::string& uti) const {
  // The converted type is both what is stored and what the tests below look at, not the string
  // passed in.
  std::string converted = BWUTIUtil::convertUti(uti);
  setString("uti", converted);
  if (BWUTIUtil::isAudio(converted)) setBoolean("audio", true);
  else if (BWUTIUtil::isVideo(converted)) setBoolean("video", true);
  else setBoolean("externalType", true);
}

void BWEpisode::setAssetURL(const std::optional<std::string>& url) const {
  setString("assetURL", url);
  setBoolean("suppressAutoDownload", true);
  if (!url) {
    setPersistentID(0);
    setDate("downloadDate", 0);
    // isDownloaded() also accepts this path, so leaving it here could keep the episode counted as
    // downloaded after its asset URL is gone.
    setString("downloadManagerPath", std::nullopt);
    setBoolean("fromVendora", false);
  }
}

void BWEpisode::setPersistentID(int64_t id) const {
  setInt64("persistentID", id);
  // Each playlist that holds the episode recounts, even when the id did not change; setAssetURL
  // comes through here when it clears the file.
  for (const auto& station : playlists()) station.updateUnplayedCount();
}

void BWEpisode::setPodcast(const BWPodcast& podcast) const {
  if (!object_) return;
  object_->setToOne("podcast", podcast.object());
  // A copy of the podcast's uuid beside the relationship; isUserEpisode() and others build their
  // predicates from it, so the two must change together. An empty podcast clears both.
  setString("podcastUuid", podcast ? std::optional<std::string>(podcast.uuid()) : std::nullopt);
  setBoolean("suppressAutoDownload", !podcast || podcast.autoDownloadResolvedValue() == 0);
  // The flag is only ever switched on here: for a podcast with notifications it stays as it was.
  if (!podcast || !podcast.notifications()) setBoolean("sentNotification", true);
}

void BWEpisode::setSaved(bool saved) const {
  setBoolean("saved", saved);
  auto data = Value::dictionary();
  data->setEntry("saved", Value::boolean(saved));
  recordAction("episode_save", data);
}

void BWEpisode::setStoreTrackId(int64_t id) const { setInt64("storeTrackId", BWStorePlatformUtil::wyrmIdToZenoId(id)); }

BWPodcast BWEpisode::podcast() const { return object_ ? BWPodcast(object_->toOne("podcast")) : BWPodcast(); }

std::vector<BWPlaylist> BWEpisode::playlists() const {
  return object_ ? bwWrap<BWPlaylist>(object_->toMany("playlists")) : std::vector<BWPlaylist>();
}

// ---- Play-position sync identity ----

void BWEpisode::updateUPPIdentifierIfNeeded() const {
  if (!object_) return;
  std::string identifier = BWUniversalPlaybackPositionDataSource::mediaItemIdentifierForEpisode(*this);
  // The null test lets a computed identifier be stored for the first time even if it equals what a
  // null one reads as.
  if (identifier == metadataIdentifier() && !isNull("metadataIdentifier")) return;
  setString("metadataIdentifier", identifier);
  // A stamp other than 0 means that this episode has play data of its own, which a stored position
  // must not overwrite from here.
  if (metadataTimestamp() != 0) return;
  auto ctx = context();
  if (!ctx) return;
  if (BWUPPMetadata stored = BWUPPMetadata::uppMetadataForMetadataIdentifier(*ctx, identifier))
    BWUniversalPlaybackPositionDataSource::updateEpisode(*this, stored);
}

void BWEpisode::updateUPPTimestamp() const { setDate("metadataTimestamp", plat::Clock::referenceNow()); }

// ---- Description ----

std::string BWEpisode::bestTitle() const {
  if (auto cleaned = optionalString("cleanedTitle")) return *cleaned;
  return title();
}

std::string BWEpisode::bestDescription() const {
  return boolean("itemDescriptionHasHTML") ? string("itemDescriptionWithoutHTML") : itemDescription();
}

std::optional<plat::text::AttributedString> BWEpisode::itemDescriptionWithHTML() const {
  return unarchiveAttributed(value("itemDescriptionWithHTML"));
}

// Returns the stored rendition if it can be read, else makes one and stores it. nullopt means that
// the description has no HTML. With wait the save is done on return; without it the save is queued
// on the background context and the caller gets the rendition sooner.
std::optional<plat::text::AttributedString> BWEpisode::lazyDescriptionWithHTML(bool wait) const {
  if (auto stored = itemDescriptionWithHTML()) return stored;
  if (!boolean("itemDescriptionHasHTML")) return std::nullopt;
  auto rendition = AttributedStringRWAdditions::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(
      AttributedStringRWAdditions::safeAttributedStringWithHTML(itemDescription(), std::nullopt));
  setValueForKeyAsynchronously(archiveAttributed(rendition), "itemDescriptionWithHTML", !wait);
  return rendition;
}

void BWEpisode::setValueForKeyAsynchronously(ValueRef value, const std::string& key, bool asynchronously) const {
  // Only the uuid goes into the block: the object belongs to its own context, and the block may
  // run in another one, where the episode is looked up again.
  std::string episodeUuid = uuid();
  auto& db = BWDB::sharedInstance();
  std::shared_ptr<BWManagedObjectContext> ctx = asynchronously ? db.privateQueueContext() : db.mainOrPrivateContext();
  // Everything is captured by value because a queued block runs after this method has returned;
  // the shared pointer also keeps the context alive until then.
  auto block = [ctx, episodeUuid, value, key] {
    // If the context finds no such episode, for instance because it was deleted in the meantime,
    // the value is dropped without a save.
    if (BWEpisode e = episodeForUuid(*ctx, episodeUuid)) {
      e.setValue(key, value);
      Ops::saveInCurrentBlock(*ctx);
    }
  };
  if (asynchronously) ctx->perform(block);
  else ctx->performAndWait(block);
}

void BWEpisode::parseAndPersistHTMLDescriptionIfNeededForEpisodeUuid(const std::string& uuid) {
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWEpisode e = episodeForUuid(*ctx, uuid);
    // The null test spares an episode that already has stored data a second conversion. Passing
    // true makes the save a nested performAndWait on the same context, which runs at once, so it
    // is over when this method returns.
    if (e && e.boolean("itemDescriptionHasHTML") && e.isNull("itemDescriptionWithHTML")) e.lazyDescriptionWithHTML(true);
  });
}

// ---- Media type, availability and membership ----

bool BWEpisode::isExplicit() const {
  if (boolean("explicit")) return true;
  BWPodcast p = podcast();
  return p && p.isExplicit();
}

bool BWEpisode::isRestricted() const { return BWIsExplicitContentAllowed() ? false : isExplicit(); }

int64_t BWEpisode::reasonForNotPlayable() const { return BWEpisodeUnavailableUtil::unavailableReasonForEpisode(*this); }

bool BWEpisode::isDownloadable() const {
  // An episode that already has its file answers false too: the question is whether a download
  // could start now, not whether the file can be had.
  if (isExternalType() || isDownloaded() || isRestricted() || feedDeleted()) return false;
  if (enclosureURL().empty()) return false;
  return BWReachability::sharedInstance().isReachable();
}

bool BWEpisode::isSaveSupported() { return plat::device::interfaceIdiom() != 2; }

bool BWEpisode::isUserEpisode() const {
  BWPodcast p = podcast();
  // Without a podcast the predicate gets a limit of 0 and no deletion of played episodes. It is
  // matched against the object in memory, so changes not yet saved count.
  auto predicate = BWEpisodePredicate::predicateForUserEpisodesOnPodcastUuid(
      podcastUuid(), p ? p.episodeLimitResolvedValue() : 0, p && p.deletePlayedEpisodesResolvedValue());
  return object_ && predicate->matches(*object_);
}

bool BWEpisode::isInPodcastDetailsUnplayedTab() const {
  BWPodcast p = podcast();
  auto predicate = BWEpisodePredicate::predicateForEpisodesOnUnplayedTabOnPodcastUuid(
      podcastUuid(), p ? p.episodeLimitResolvedValue() : 0, p && p.deletePlayedEpisodesResolvedValue());
  return object_ && predicate->matches(*object_);
}

bool BWEpisode::isLatestEpisodeInPodcast() const {
  auto ctx = context();
  if (!ctx) return false;
  auto latest = BWPodcast::latestEpisodeUuidForPodcastUuid(podcastUuid(), *ctx);
  // A podcast without a latest episode gives nullopt, and then no episode of it is the latest.
  return latest && *latest == uuid();
}

ValueRef BWEpisode::metricsContentIdentifier() const {
  auto out = Value::dictionary();
  // An id of 0 stands for none and is left out; the entries below are likewise absent, not null,
  // when there is nothing to put in them.
  if (int64_t id = storeTrackId(); id != 0) out->setEntry("zenoId", Value::string(plat::text::format("%lld", id)));
  // The metrics file is kept in the clear: a guid that is a URL (an item
  // without one is named by its media URL) keeps a private feed's user,
  // password and query values out of it.
  if (auto g = optionalString("guid"))
    out->setEntry("guid", Value::string(g->find("://") == std::string::npos ? *g : plat::URLSessionTask::redactedURL(*g)));
  if (auto t = optionalString("title")) out->setEntry("title", Value::string(*t));
  if (BWPodcast p = podcast()) {
    if (auto t = p.optionalString("title")) out->setEntry("podcast", Value::string(*t));
  }
  return out;
}

// The asset URL counts by being set, with no look at the disk, while the download manager's path
// counts only if something exists there.
bool BWEpisode::isDownloaded() const { return assetURL().has_value() || hasValidDownloadManagerPath(); }

namespace {
// The file path of a file URL string (its escapes undone: a blank is "%20"
// there), or the string itself when it is a path.
std::string pathOfURLString(const std::string& url) {
  if (url.rfind("file://", 0) != 0) return url;
  return StringRWAdditions::stringByRemovingPercentEscapes(URLRWAdditions::components(url).path).value_or("");
}
}  // namespace

bool BWEpisode::hasValidDownloadManagerPath() const {
  std::string path = string("downloadManagerPath");
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(pathOfURLString(path).c_str(), &st) == 0;
}

// Prefers the local asset, then an existing download, then the remote enclosure. The download's
// path is returned as stored, so it may be a plain path or a file URL.
std::string BWEpisode::bestUrl() const {
  if (auto asset = assetURL()) return *asset;
  if (hasValidDownloadManagerPath()) return string("downloadManagerPath");
  return enclosureURL();
}

// ---- Lookups ----

BWEpisode BWEpisode::episodeForUuid(Context& ctx, const std::string& uuid) {
  return BWEpisode(Ops::objectForUuid(ctx, &uuid, kEntityName));
}

BWManagedObject::ObjectID BWEpisode::episodeIdWithUuid(Context& ctx, const std::string& uuid) {
  return Ops::objectIdForUuid(ctx, &uuid, kEntityName);
}

// Reads the row as a dictionary without naming any properties, where dictionaryWithProperties
// passes a list; both give null when no row has the uuid.
ValueRef BWEpisode::dictionaryForEpisodeUuid(Context& ctx, const std::string& uuid) {
  auto row = Ops::objectDictionaryForUuid(ctx, uuid, {}, kEntityName);
  return row ? row->values : nullptr;
}

ValueRef BWEpisode::dictionaryWithProperties(Context& ctx, const std::vector<std::string>& properties,
                                             const std::string& uuid) {
  auto row = Ops::objectDictionaryForUuid(ctx, uuid, properties, kEntityName);
  return row ? row->values : nullptr;
}

ValueRef BWEpisode::valueForProperty(Context& ctx, const std::string& property, const std::string& uuid) {
  return Ops::valueForProperty(ctx, property, uuid, kEntityName);
}

BWEpisode BWEpisode::existingEpisodeWithID(Context& ctx, const ObjectID& id) {
  return BWEpisode(existingObject(ctx, id, false));
}

namespace {
BWEpisode lastEpisodeMatching(const plat::objectgraph::PredicateRef& predicate, BWManagedObject::Context& ctx) {
  plat::objectgraph::FetchRequest r(BWEpisode::kEntityName);
  r.predicate = predicate;
  auto objects = ctx.fetchObjects(r);
  // A failed fetch is raised here, so that callers do not mistake it for "no such episode".
  if (!objects.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(objects.status()), true);
  // The request sets no sort order, so among several matches the result is whichever the fetch
  // lists last.
  return objects->empty() ? BWEpisode() : BWEpisode(objects->back());
}
}  // namespace

BWEpisode BWEpisode::episodeWithMetadataIdentifier(const std::string& identifier, Context& ctx) {
  // [cd] ignores case and diacritics, so "ABC" finds "abc"; the enclosure URL below must match
  // exactly.
  return lastEpisodeMatching(PredicateBWAdditions::format("metadataIdentifier ==[cd] %@", {identifier}), ctx);
}

BWEpisode BWEpisode::episodeWithEnclosureURL(const std::string& url, Context& ctx) {
  return lastEpisodeMatching(PredicateBWAdditions::format("%K == %@", {"enclosureURL", url}), ctx);
}
