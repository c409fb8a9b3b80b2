/*
 * Describes one chapter and turns its stored image bytes into a picture on demand. Setting new
 * bytes and building the picture share one mutex, so the cached picture belongs to the bytes held
 * at that moment. Equality and hashing work from the title and link, and hashing may fall through
 * to the picture, which can trigger the decode.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerChapterInfo.h"

#include <cstdio>
#include <functional>

#include "platform/image/Codec.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

void RWPlayerChapterInfo::setArtworkData(std::string data) {
  std::lock_guard lock(artworkMutex_);
  artworkData_ = std::move(data);
  // Without this reset artwork() would keep returning the picture made from the previous bytes.
  artwork_.reset();
}

plat::image::ImageRef RWPlayerChapterInfo::artwork() const {
  // Held through the whole decode: a second caller waits and then gets the cached picture, and new
  // bytes cannot arrive between decoding and caching.
  std::lock_guard lock(artworkMutex_);
  if (artwork_) return artwork_;
  if (artworkData_.empty()) return nullptr;
  auto bitmap = plat::image::decode(reinterpret_cast<const uint8_t*>(artworkData_.data()), artworkData_.size());
  // A failed decode is not remembered, so the next call tries the same bytes again.
  if (!bitmap.ok()) return nullptr;
  plat::image::ImageRef image = plat::image::Image::make(std::move(*bitmap));
  VQSize size = image->size();
  // One side over the limit is enough: 1200 x 900 is scaled, 600 x 600 is left as it is.
  if (size.width > kArtworkMaximumSide || size.height > kArtworkMaximumSide)
    image = ImageRWAdditions::imageWithSizePreserveAspectRatio(image, {kArtworkMaximumSide, kArtworkMaximumSide}, true);
  if (image) image = ImageRWAdditions::squareImageWithMinimumSide(image, kArtworkMinimumSide);
  artwork_ = image;
  return artwork_;
}

// Compares only the fields that both chapters have filled. Title "Intro" without a link equals
// title "Intro" with one, since only the titles can be compared; with no field in common, two
// distinct chapters are unequal.
bool RWPlayerChapterInfo::isEqual(const RWPlayerChapterInfo& other) const {
  if (&other == this) return true;
  bool titles = !title_.empty() && !other.title_.empty();
  bool urls = !externalURL_.empty() && !other.externalURL_.empty();
  if (titles && urls) return title_ == other.title_ && externalURL_ == other.externalURL_;
  if (titles) return title_ == other.title_;
  if (urls) return externalURL_ == other.externalURL_;
  return false;
}

size_t RWPlayerChapterInfo::hash() const {
  if (!title_.empty()) return std::hash<std::string>()(title_);
  if (!externalURL_.empty()) return std::hash<std::string>()(externalURL_);
  if (auto picture = artwork()) return std::hash<const void*>()(picture.get());
  return 0;
}

std::string RWPlayerChapterInfo::description() const {
  static const char* const types[] = {"RWMediaChapterTime", "RWMediaChapterMetadata"};
  static const char* const metadataTypes[] = {"(null)", "RWMediaChapterTitle", "RWMediaChapterUrl",
                                              "RWMediaChapterArtwork"};
  // The setters accept any int32_t, so the range check keeps the index inside the table.
  const char* type = type_ >= 0 && type_ <= 1 ? types[type_] : "(null)";
  const char* metadata = metadataType_ >= 0 && metadataType_ <= 3 ? metadataTypes[metadataType_] : "(null)";
  // snprintf cuts at the buffer size; title and URL have no length limit and are therefore
  // appended as strings.
  char head[160];
  std::snprintf(head, sizeof head, "<%p> type=%s metadata_type=%s", static_cast<const void*>(this), type, metadata);
  char times[96];
  std::snprintf(times, sizeof times, " time=%f duration=%f", time_, duration_);
  return std::string(head) + " title=\"" + title_ + "\" url=\"" + externalURL_ + "\"" + times +
         " mediaTimeRange=" + mediaTimeRange_.description() + " assetTimeRange=" + assetTimeRange_.description();
}
