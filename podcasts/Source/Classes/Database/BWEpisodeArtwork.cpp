/*
 * Looks up an episode's picture in the default image store under the episode's own uuid and falls
 * back to the podcast's artwork when the store has none. Status icons take two steps:
 * playStatusIconKind turns the play state into a small number, and the theme and dark-background
 * methods each map that number to an image, so a new kind needs a case in both switches.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeArtwork.h"

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

BWEpisodeArtwork::ImageRef BWEpisodeArtwork::artworkForEpisodeUuid(const std::string& uuid, double width,
                                                                   double height) {
  if (ImageRef own = BWImageStore::defaultStore()->imageForKeySize(uuid, {width, height})) return own;
  // An episode without a known podcast does not return early: an empty uuid goes on to the podcast
  // lookup, which then decides the result.
  auto podcastUuid = BWPodcast::podcastUuidForEpisodeUuid(uuid);
  return BWPodcast::artworkForPodcastUuid(podcastUuid.value_or(std::string()), width, height);
}

// Same fallback as by uuid, but the podcast's uuid is read from the episode at hand, which spares
// a lookup.
BWEpisodeArtwork::ImageRef BWEpisodeArtwork::artworkWithSize(const BWEpisode& episode, double width, double height) {
  if (ImageRef own = BWImageStore::defaultStore()->imageForKeySize(episode.uuid(), {width, height})) return own;
  return BWPodcast::artworkForPodcastUuid(episode.podcastUuid(), width, height);
}

int BWEpisodeArtwork::playStatusIconKind(int64_t playState, bool backCatalogItem, double playhead) {
  if (playState == BWEpisode::kPartiallyPlayed) return 1;
  if (playState == BWEpisode::kUnplayed) return 2;
  // Only states other than partially played and unplayed get here. The bound is exclusive: a back
  // catalogue item with playhead 15 gives 3, with 15.5 it gives 4.
  if (backCatalogItem) return playhead > 15 ? 4 : 3;
  return 0;
}

BWEpisodeArtwork::ImageRef BWEpisodeArtwork::playStatusImageForTheme(const BWEpisode& episode,
                                                                     const BWColorTheme* theme) {
  switch (playStatusIconKind(episode.playState(), episode.isBackCatalogItem(), episode.playhead())) {
    case 1: return ImageBWAdditions::halfPlayedIconForTheme(theme);
    case 2: return ImageBWAdditions::unplayedIconForTheme(theme);
    case 3: return ImageBWAdditions::backCatalogIconForTheme(theme);
    case 4: return ImageBWAdditions::backCatalogPartiallyPlayedIconForTheme(theme);
    default: return ImageBWAdditions::playedIcon();
  }
}

BWEpisodeArtwork::ImageRef BWEpisodeArtwork::playStatusImageForDarkBackground(const BWEpisode& episode, bool dark) {
  switch (playStatusIconKind(episode.playState(), episode.isBackCatalogItem(), episode.playhead())) {
    case 1: return ImageBWAdditions::halfPlayedIconForDarkBackground(dark);
    case 2: return ImageBWAdditions::unplayedIconForDarkBackground(dark);
    case 3: return ImageBWAdditions::backCatalogIconForDarkBackground(dark);
    case 4: return ImageBWAdditions::backCatalogPartiallyPlayedIconForDarkBackground(dark);
    default: return ImageBWAdditions::playedIcon();
  }
}
