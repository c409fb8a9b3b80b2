// plat::remote::NowPlayingInfo: what the system shows for the media that
// plays and what remote controls act on: a dictionary of values under the
// keys below, and the artwork beside it (an image is no plain value).
//
// This is the record only; publishing it to the desktop's media controls is
// the remote facility's own work.
#pragma once

#include <memory>

#include "platform/image/Image.h"
#include "platform/value/Value.h"

namespace plat::remote {

struct NowPlayingArtwork {
  plat::image::ImageRef image;
};

struct NowPlayingInfo {
  // Keys of `values`.
  static constexpr const char* kTitle = "title";
  static constexpr const char* kArtist = "artist";
  static constexpr const char* kAlbumTitle = "albumTitle";
  static constexpr const char* kPlaybackDuration = "playbackDuration";  // double, seconds
  static constexpr const char* kChapterCount = "chapterCount";
  static constexpr const char* kChapterNumber = "chapterNumber";
  static constexpr const char* kPlaybackQueueIndex = "playbackQueueIndex";
  static constexpr const char* kPlaybackQueueCount = "playbackQueueCount";
  static constexpr const char* kElapsedPlaybackTime = "elapsedPlaybackTime";  // double, seconds
  static constexpr const char* kPlaybackRate = "playbackRate";
  static constexpr const char* kDefaultPlaybackRate = "defaultPlaybackRate";
  static constexpr const char* kSupportsRewind15 = "supportsRewind15";
  static constexpr const char* kSupportsFastForward15 = "supportsFastForward15";
  static constexpr const char* kShareable = "shareable";
  static constexpr const char* kStoreItemIdentifier = "storeItemIdentifier";  // 64-bit
  static constexpr const char* kPersistentIdentifier = "persistentIdentifier";  // 64-bit
  // The item's own identifier (an episode's uuid), naming it to remote controls.
  static constexpr const char* kContentIdentifier = "contentIdentifier";

  ValueRef values = Value::dictionary();
  // None when absent.
  std::shared_ptr<const NowPlayingArtwork> artwork;
};

}  // namespace plat::remote
