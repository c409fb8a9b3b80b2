// Asset: one piece of media named by its URL (an http(s) URL, a file:// URL
// or an absolute path), with the options its bytes are read with (the
// session, the folders files may come from, the asset cache).
//
// Values of an asset load on their own and report per key whether they have:
//  - "availableChapterLocales" (and with it the chapter metadata) is read
//    by loadValuesAsynchronously through a StreamSource with the asset's
//    options and our MP4 box reader, on the process's asset loading queue;
//  - "duration" and "tracks" are what the media core found when it opened
//    the item: the player that plays the asset sets them
//    (setLoadedDuration, setLoadedTracks).
// A key never loaded is kUnknown; a read that failed leaves it kFailed with
// no values (chapterError says why). A file is read only inside the
// options' fileRoots, as the player reads it. A chapter read over http fails
// once the host has sent nothing for the options' stall time-out
// (kChapterStallTimeoutSeconds when they name none), so a host that never
// answers holds no loading thread. Methods may be called from any thread.
//
//   auto asset = plat::media::Asset::create("http://127.0.0.1:8080/a.m4a", {.cache = cache});
//   asset->loadValuesAsynchronously({"availableChapterLocales"}, [asset] { use(asset->availableChapterLocales()); });
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/Mp4ChapterReader.h"
#include "platform/media/StreamSource.h"

namespace plat::media {

class Asset : public std::enable_shared_from_this<Asset> {
 public:
  using Options = StreamSource::Options;
  enum class KeyStatus { kUnknown, kLoading, kLoaded, kFailed };
  struct Track {
    bool visual = false;
    bool audible = false;
    // A subtitle track (the legible characteristic).
    bool legible = false;
    bool operator==(const Track&) const = default;
  };

  static constexpr std::string_view kDurationKey = "duration";
  static constexpr std::string_view kTracksKey = "tracks";
  static constexpr std::string_view kChapterLocalesKey = "availableChapterLocales";
  // As long as feed downloads wait for a byte.
  static constexpr double kChapterStallTimeoutSeconds = 60;

  static std::shared_ptr<Asset> create(std::string url, Options options = {});

  const std::string& url() const { return url_; }
  const Options& options() const { return options_; }

  KeyStatus statusOfValueForKey(std::string_view key) const;

  // Loads the keys it can ("availableChapterLocales"; the others are the
  // player's and are left as they are) and then runs completion once on the
  // loading thread, also when nothing had to load.
  void loadValuesAsynchronously(std::vector<std::string> keys, std::function<void()> completion);

  // Seconds; none until "duration" has loaded.
  std::optional<double> duration() const;
  std::vector<Track> tracks() const;
  bool hasVisualTrack() const;
  bool hasLegibleTrack() const;
  void setLoadedDuration(double seconds);
  void setLoadedTracks(std::vector<Track> tracks);

  // Empty until "availableChapterLocales" has loaded.
  std::vector<std::string> availableChapterLocales() const;
  // The chapter metadata read with the locales.
  std::optional<Mp4Chapters> chapterMetadata() const;
  // Why "availableChapterLocales" failed (OK otherwise).
  Status chapterError() const;

 private:
  Asset(std::string url, Options options);
  void readChapters();

  const std::string url_;
  const Options options_;
  mutable std::mutex mutex_;
  KeyStatus durationStatus_ = KeyStatus::kUnknown;
  KeyStatus tracksStatus_ = KeyStatus::kUnknown;
  KeyStatus chaptersStatus_ = KeyStatus::kUnknown;
  double duration_ = 0;
  std::vector<Track> tracks_;
  std::optional<Mp4Chapters> chapters_;
  Status chapterError_;
  std::vector<std::function<void()>> chapterWaiters_;
};

}  // namespace plat::media
