// BWEpisodeLibrary: the episode's display values (BWEpisode(Library)'s
// class operations for texts): the status line of a row (publication date
// and duration, download progress, why a download waits), friendly
// publication dates and the time left. BWEpisode(Artwork) is BWEpisodeArtwork.
//
// Texts come from the main bundle's string table with an empty default, so
// a missing entry shows its key; formats are filled through plat::text's
// checked formatting, never with an episode's text as the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class BWEpisode;
class RWMemoryCache;

class BWEpisodeLibrary {
 public:
  // What the status line reads of a download.
  struct Download {
    int64_t downloadPhase = 0;
    double downloadProgress = -1;      // negative while not known
    double downloadRemainingTime = -1; // seconds, negative while not known
    int64_t downloadBytes = 0;
    std::string downloadDescription;
  };
  // What the texts read of an episode (its "pubDate", "duration" and kind);
  // a pubDate of none or 0 (the reference date) counts as none.
  struct Facts {
    std::optional<double> pubDate;
    double duration = 0;
    bool video = false;
    static Facts of(const BWEpisode& episode);
  };

  // The status line; `now` (reference seconds) for the friendly date.
  static std::string dateLabelDescriptionForEpisode(const Facts& episode, const Download* download,
                                                    std::optional<double> now = std::nullopt);
  // The same for the reachability's facts: its reason for having no
  // internet (0 none, 1 airplane mode, 2 cellular data off, 3 none) with
  // its text, and the network status (2 cellular).
  struct Network {
    uint64_t reasonForNoInternet = 0;
    std::string reasonText;
    int64_t networkStatus = 0;
    static Network current();
  };
  static std::string dateLabelDescriptionForEpisode(const Facts& episode, const Download* download,
                                                    const Network& network, std::optional<double> now);
  static std::optional<std::string> friendlyPubDateStringForEpisode(const Facts& episode, bool abbreviated = false,
                                                                    std::optional<double> now = std::nullopt);
  // The short duration left with the "remaining" phrase; none at or past the end.
  static std::optional<std::string> timeRemainingStringForEpisode(const BWEpisode& episode);
  static int64_t downloadSizeLimitForEpisode(const Facts& episode);
  // Long duration texts by duration, shared by every episode.
  static RWMemoryCache& formattedStringCache();
  static std::string longDurationString(double seconds);
};
