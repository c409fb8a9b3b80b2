/*
 * Keeps one media item's values and a load status for each behind a single mutex. A chapter
 * request goes from loadValuesAsynchronously to the loading queue, where readChapters opens the
 * stream, parses it, stores the outcome and runs the waiting completions. Duration and tracks take
 * no part in that path: their setters store a value and mark it loaded in one step.
 */
#include "platform/media/Asset.h"

#include "platform/dispatch/ConcurrentQueue.h"

namespace plat::media {

namespace {

ConcurrentQueue& loadingQueue() {
  // Immortal: a load may still be running at exit.
  static const auto& queue = *new std::shared_ptr<ConcurrentQueue>(ConcurrentQueue::create("com.zarvo.media.asset-loading"));
  return *queue;
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
// because loadValuesAsynchronously calls shared_from_this.
std::shared_ptr<Asset> Asset::create(std::string url, Options options) {
  return std::shared_ptr<Asset>(new Asset(std::move(url), std::move(options)));
}

Asset::Asset(std::string url, Options options) : url_(std::move(url)), options_(std::move(options)) {}

Asset::KeyStatus Asset::statusOfValueForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (key == kDurationKey) return durationStatus_;
  if (key == kTracksKey) return tracksStatus_;
  if (key == kChapterLocalesKey) return chaptersStatus_;
  return KeyStatus::kUnknown;
}

void Asset::loadValuesAsynchronously(std::vector<std::string> keys, std::function<void()> completion) {
  bool wantChapters = false;
  for (const auto& key : keys) wantChapters |= key == kChapterLocalesKey;
  auto self = shared_from_this();
  std::unique_lock<std::mutex> lock(mutex_);
  // A failed chapter read is final: later requests just get their completion queued, with no
  // second attempt.
  if (!wantChapters || chaptersStatus_ == KeyStatus::kLoaded || chaptersStatus_ == KeyStatus::kFailed) {
    lock.unlock();
    loadingQueue().async([self, completion = std::move(completion)] {
      if (completion) completion();
    });
    return;
  }
  // Joining the list under the same lock as the status check means a completion cannot miss the
  // swap in readChapters.
  if (completion) chapterWaiters_.push_back(std::move(completion));
  if (chaptersStatus_ == KeyStatus::kLoading) return;
  // Set before unlocking, so a second caller sees kLoading and waits on this read instead of
  // starting another.
  chaptersStatus_ = KeyStatus::kLoading;
  lock.unlock();
  loadingQueue().async([self] { self->readChapters(); });
}

void Asset::readChapters() {
  std::optional<Mp4Chapters> chapters;
  Status error;
  Options options = options_;
  // The negated test also catches NaN, which a plain <= 0 would let through.
  if (!(options.stallTimeoutSeconds > 0)) options.stallTimeoutSeconds = kChapterStallTimeoutSeconds;
  auto target = StreamUrl::targetFor(url_);
  if (!target.ok()) {
    error = target.status();
  } else if (auto source = StreamSource::open(*target, options); !source.ok()) {
    error = source.status();
  } else {
    StreamSource& s = **source;
    int64_t size = s.size();
    // Reaching the end early is a success with fewer bytes: with 100 bytes in the source, offset
    // 90 and n 20 give a 10-byte out and true. False means a failed seek or read.
    auto read = [&s](uint64_t offset, size_t n, std::string& out) {
      out.clear();
      if (s.seek(static_cast<int64_t>(offset)) != static_cast<int64_t>(offset)) return false;
      out.resize(n);
      size_t got = 0;
      while (got < n) {
        int64_t r = s.read(out.data() + got, n - got);
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<size_t>(r);
      }
      out.resize(got);
      return true;
    };
    if (size < 0) {
      error = unavailableError("the media's length is unknown");
    } else if (auto read_chapters = Mp4ChapterReader::read(read, static_cast<uint64_t>(size)); read_chapters.ok()) {
      chapters = std::move(*read_chapters);
    } else {
      error = read_chapters.status();
    }
  }
  std::vector<std::function<void()>> waiters;
  {
    // Status, chapters and error change under one lock, so no getter sees kLoaded without its
    // chapters.
    std::lock_guard<std::mutex> lock(mutex_);
    chaptersStatus_ = chapters ? KeyStatus::kLoaded : KeyStatus::kFailed;
    chapters_ = std::move(chapters);
    chapterError_ = std::move(error);
    waiters.swap(chapterWaiters_);
  }
  // Run after the lock is released: a completion usually calls getters that take this
  // non-recursive mutex and would deadlock.
  for (auto& waiter : waiters) waiter();
}

std::optional<double> Asset::duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (durationStatus_ != KeyStatus::kLoaded) return std::nullopt;
  return duration_;
}

// An empty list can mean not loaded yet or no tracks; the status of kTracksKey tells them apart.
std::vector<Asset::Track> Asset::tracks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tracks_;
}

bool Asset::hasVisualTrack() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& t : tracks_)
    if (t.visual) return true;
  return false;
}

bool Asset::hasLegibleTrack() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& t : tracks_)
    if (t.legible) return true;
  return false;
}

void Asset::setLoadedDuration(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  duration_ = seconds;
  durationStatus_ = KeyStatus::kLoaded;
}

void Asset::setLoadedTracks(std::vector<Track> tracks) {
  std::lock_guard<std::mutex> lock(mutex_);
  tracks_ = std::move(tracks);
  tracksStatus_ = KeyStatus::kLoaded;
}

std::vector<std::string> Asset::availableChapterLocales() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chapters_ ? chapters_->locales() : std::vector<std::string>{};
}

std::optional<Mp4Chapters> Asset::chapterMetadata() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chapters_;
}

}  // namespace plat::media

namespace plat::media {

Status Asset::chapterError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chapterError_;
}

}  // namespace plat::media
