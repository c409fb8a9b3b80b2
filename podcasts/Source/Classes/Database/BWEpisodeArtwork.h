// BWEpisodeArtwork: BWEpisode(Artwork): an episode's artwork (its own, else
// its podcast's, which may start a download and show the placeholder) and
// its play-status icon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWEpisode;

class BWEpisodeArtwork {
 public:
  using ImageRef = plat::image::ImageRef;
  static ImageRef artworkForEpisodeUuid(const std::string& uuid, double width, double height);
  static ImageRef artworkWithSize(const BWEpisode& episode, double width, double height);
  // Half played, unplayed, back catalogue (partly played beyond 15 s) or played.
  static ImageRef playStatusImageForTheme(const BWEpisode& episode, const BWColorTheme* theme);
  static ImageRef playStatusImage(const BWEpisode& episode) { return playStatusImageForTheme(episode, nullptr); }
  static ImageRef playStatusImageForDarkBackground(const BWEpisode& episode, bool dark);
  // Which icon the rules pick: 1 half played, 2 unplayed, 3 back catalogue,
  // 4 back catalogue partly played, 0 played.
  static int playStatusIconKind(int64_t playState, bool backCatalogItem, double playhead);
};
