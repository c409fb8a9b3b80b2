// BWImageAnalyzer: the colour themes of podcasts, derived from their artwork,
// kept in memory by podcast uuid and stored in the library (BWTheme).
//
// Any thread. colorThemeForPodcastUuid blocks while the library context reads
// the stored theme; addImage never blocks on the library: its store write is
// queued on the private context. Two misses at once for one uuid may both
// analyse; the later write wins.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/image/Image.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWImageAnalyzer : public BWSingletonOf<BWImageAnalyzer> {
 public:
  static constexpr double kMaxImageSize = 3000;

  // Nothing while custom colours are switched off ("BWUseCustomColorsKey");
  // else the cached theme, the stored one, or one derived from the artwork
  // in the image store.
  std::optional<BWColorTheme> colorThemeForPodcastUuid(const std::string& uuid);
  // The theme of the image made square (nothing over 3000 points a side or
  // without a key), cached at once and stored when new or changed.
  std::optional<BWColorTheme> addImage(const plat::image::ImageRef& image, const std::string& key);
  std::optional<BWColorTheme> colorThemeForArtwork(const plat::image::ImageRef& image);
  // Drops the theme kept in memory for a podcast that is gone.
  void forgetPodcastUuid(const std::string& uuid);

 private:
  friend class BWSingleton;
  BWImageAnalyzer() = default;

  std::optional<BWColorTheme> cached(const std::string& uuid);
  void cache(const std::string& uuid, const BWColorTheme& theme);

  std::mutex mutex_;
  std::unordered_map<std::string, BWColorTheme> memoryCache_;
};
