// RWPlayerItemChapters: the chapter list of a player item made from the
// chapter metadata of its media (what the item's loadChapters runs once in
// the background): the title locale chosen from the user's preferred
// languages among the languages that have titles, the title and link records
// of that locale and the picture records of every language (short or empty
// ones dropped, repeats of an equal chapter dropped), and a
// gapless list of time chapters made from the titles, stretched to 0 and to
// the item's duration taken to the nearest whole second (the media's own
// where the item's is unknown or ends before the last title starts); all
// sorted by start.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Mp4ChapterReader.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerChapterInfo.h"

class RWPlayerItemChapters {
 public:
  using Chapters = std::vector<std::shared_ptr<RWPlayerChapterInfo>>;
  // Entries shorter than this are dropped.
  static constexpr double kMinimumDuration = 0.05;
  // Media times of chapter ranges count in these units per second.
  static constexpr int32_t kTimescale = 1000000;

  // Only "m4a" media (the URL's path extension, in any case) has chapters.
  static bool mayHaveChapters(const std::string& url);
  // The locale to take titles from: the first preferred language among the
  // available locales (those with titles), else the first available; none
  // when there are none.
  static std::optional<std::string> titleLocale(const std::vector<std::string>& available,
                                                const std::vector<std::string>& preferredLanguages);
  // None (nullopt) when the media has no chapter locales.
  static std::optional<Chapters> build(const plat::media::Mp4Chapters& media,
                                       const std::vector<std::string>& preferredLanguages, double itemDuration);
};
