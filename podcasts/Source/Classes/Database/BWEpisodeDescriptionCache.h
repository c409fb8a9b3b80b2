// BWEpisodeDescriptionCache: the styled description texts the episode
// lockup shows: a bold facts line (date, time left or duration, a video
// mark), the plain description, and, expanded, an italic footer with why the
// episode cannot play, its full date and the size and kind of its media.
//
// Texts are kept per episode uuid and variant ("c" collapsed, the
// unavailable reason as "%ld" expanded) and rebuilt only after one of the
// episode's values they read changed (a snapshot of eleven values is
// compared on every request). Both caches purge themselves; evicting one
// entry of an episode drops its partner too. A change of the text size
// empties everything. Main thread; eviction may be told on any thread and
// only hands the partner's removal to the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/text/AttributedString.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWMemoryCache.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWEpisode;

class BWEpisodeDescriptionCache : public BWSingletonOf<BWEpisodeDescriptionCache>, public RWMemoryCacheDelegate {
 public:
  using AttributedString = plat::text::AttributedString;
  // The name a video glyph's attachment carries ("StateVideo").
  static constexpr const char* kVideoGlyphName = "StateVideo";

  // None for an episode whose uuid is empty.
  std::optional<AttributedString> descriptionForEpisode(const BWEpisode& episode, bool expanded,
                                                        int64_t unavailableReason);
  void invalidate();
  void cacheWillEvictObject(RWMemoryCache& cache, const std::shared_ptr<const void>& object) override;

  static const std::vector<std::string>& dependantPropertyKeys();
  static std::string descriptionKeyForExpanded(bool expanded, int64_t unavailableReason);
  // The steps of a text.
  static AttributedString descriptionTextForEpisode(const BWEpisode& episode, bool expanded, int64_t unavailableReason,
                                                    std::optional<double> now = std::nullopt);
  static std::optional<AttributedString> descriptionPrefixTextForEpisode(const BWEpisode& episode, bool trailingDot,
                                                                         std::optional<double> now = std::nullopt);
  static std::optional<AttributedString> descriptionBodyTextForEpisode(const BWEpisode& episode, bool html,
                                                                       const plat::text::Attributes& attributes);
  static AttributedString descriptionFooterTextForEpisode(const BWEpisode& episode, int64_t unavailableReason);
  static AttributedString createVideoGlyphAttributedString();
  // The body in the regular font; the footer's date and size lines joined by "\n".
  static std::optional<AttributedString> descriptionForEpisode(const BWEpisode& episode);
  static std::optional<std::string> metadataForEpisode(const BWEpisode* episode);

  // How many texts were built (tests).
  unsigned long buildCount() const { return builds_; }
  RWMemoryCache& descriptionCache() { return *descriptions_; }
  RWMemoryCache& episodeCache() { return *episodes_; }

 private:
  friend class BWSingleton;
  BWEpisodeDescriptionCache();
  ~BWEpisodeDescriptionCache() override;
  struct Entry;
  struct Snapshot;
  void updateCacheForEpisode(const BWEpisode& episode);
  std::shared_ptr<Entry> descriptionCacheForEpisodeUuid(const std::string& uuid);
  static std::vector<std::string> infoLines(const BWEpisode& episode);

  std::unique_ptr<RWMemoryCache> descriptions_, episodes_;
  plat::LocalNotificationCenter::Token textSizeToken_ = 0;
  unsigned long builds_ = 0;
};
