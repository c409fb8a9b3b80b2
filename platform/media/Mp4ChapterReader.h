// Mp4ChapterReader: the chapters of an MP4/M4A file, read from its boxes.
//
// Two forms are understood:
//  - chapter tracks: a track names others in its "tref"/"chap" box; a text
//    track's samples are titles (a 16-bit length, the text, then optional
//    boxes of which "href" gives the chapter's link), a video track's samples
//    are pictures (their bytes as they stand);
//  - the "chpl" list in "moov"/"udta" (start times and titles only; each runs
//    to the next start or the end of the movie), when there is no chapter track.
// Each chapter track is one group in its track's language (ISO 639-2 from
// "mdhd"); "chpl" titles form a group in "und". Titles are always UTF-8:
// what the file holds that is none becomes U+FFFD.
//
// The reader pulls bytes through a source, so a large file is never read
// whole; every count and offset is checked against the box holding it, and
// a damaged file gives an error status, never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"

namespace plat::media {

struct Mp4ChapterEntry {
  enum class Kind { kTitle, kArtwork };
  Kind kind = Kind::kTitle;
  double time = 0;
  double duration = 0;
  std::string title;
  // Only for a title with an "href" box.
  std::string href;
  // Only for artwork.
  std::string data;
};

struct Mp4ChapterGroup {
  std::string language;  // "eng", "deu", "und"...
  std::vector<Mp4ChapterEntry> entries;
};

struct Mp4Chapters {
  double movieDuration = 0;
  std::vector<Mp4ChapterGroup> groups;
  // The distinct languages of the groups, in the order they were found.
  std::vector<std::string> locales() const;
};

class Mp4ChapterReader {
 public:
  // Reads up to n bytes at offset into out; returns false on a read error.
  using Source = std::function<bool(uint64_t offset, size_t n, std::string& out)>;

  // No sample of a chapter track larger than this is read, nor more than
  // kMaxChapterBytes of samples in all (samples may share the file's bytes).
  static constexpr size_t kMaxSampleBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxChapterBytes = 64 * 1024 * 1024;
  // Samples of one chapter track, and of all of them together.
  static constexpr size_t kMaxSamples = 4096;
  static constexpr size_t kMaxSamplesInAll = 4 * kMaxSamples;
  static constexpr size_t kMaxBoxBytes = 16 * 1024 * 1024;
  // Top-level boxes passed over looking for "moov": a file has a handful;
  // each costs a read (a range request when the media streams).
  static constexpr size_t kMaxTopLevelBoxes = 1024;

  static StatusOr<Mp4Chapters> read(const Source& source, uint64_t size);
  static StatusOr<Mp4Chapters> readBytes(std::string_view bytes);
  static StatusOr<Mp4Chapters> readFile(const std::string& path);
};

}  // namespace plat::media
