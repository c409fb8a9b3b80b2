// RWPlayerChapterInfo: one chapter of a player item: a time chapter (the
// gapless list the engine steps through) or a metadata chapter (a title, a
// link or a picture found in the media).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/image/Image.h"
#include "platform/media/MediaTime.h"

class RWPlayerChapterInfo {
 public:
  enum Type : int32_t { kTime = 0, kMetadata = 1 };
  enum MetadataType : int32_t { kNone = 0, kTitle = 1, kUrl = 2, kArtwork = 3 };
  // The side a picture is scaled down to, and the least side of its square.
  static constexpr double kArtworkMaximumSide = 600;
  static constexpr double kArtworkMinimumSide = 140;

  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  int32_t metadataType() const { return metadataType_; }
  void setMetadataType(int32_t type) { metadataType_ = type; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& externalURL() const { return externalURL_; }
  void setExternalURL(std::string url) { externalURL_ = std::move(url); }
  const std::string& artworkData() const { return artworkData_; }
  // Also drops the picture made from the old data.
  void setArtworkData(std::string data);
  double time() const { return time_; }
  void setTime(double time) { time_ = time; }
  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }
  const plat::media::MediaTimeRange& mediaTimeRange() const { return mediaTimeRange_; }
  void setMediaTimeRange(plat::media::MediaTimeRange range) { mediaTimeRange_ = range; }
  const plat::media::MediaTimeRange& assetTimeRange() const { return assetTimeRange_; }
  void setAssetTimeRange(plat::media::MediaTimeRange range) { assetTimeRange_ = range; }

  // The picture of an artwork chapter, decoded on first request (measured
  // first: over the image layer's pixel budget it is refused), at most
  // 600 x 600 and padded to a square; none without data.
  plat::image::ImageRef artwork() const;

  bool isEqual(const RWPlayerChapterInfo& other) const;
  size_t hash() const;
  std::string description() const;

 private:
  int32_t type_ = kTime;
  int32_t metadataType_ = kNone;
  std::string title_;
  std::string externalURL_;
  std::string artworkData_;
  double time_ = 0;
  double duration_ = 0;
  plat::media::MediaTimeRange mediaTimeRange_;
  plat::media::MediaTimeRange assetTimeRange_;
  mutable std::mutex artworkMutex_;
  mutable plat::image::ImageRef artwork_;
};
