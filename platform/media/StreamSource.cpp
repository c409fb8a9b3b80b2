#include "platform/media/StreamSource.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"
#include "platform/media/AssetCache.h"

namespace plat::media {
namespace {

std::optional<std::string> realPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// Reads at its own offset, so size() (which moves the file offset) leaves reads alone.
class PositionedFileSource final : public StreamSource {
 public:
  explicit PositionedFileSource(int fd) : fd_(fd) {}
  ~PositionedFileSource() override { ::close(fd_); }
  int64_t read(char* buffer, uint64_t n) override {
    ssize_t got = ::pread(fd_, buffer, n, offset_);
    if (got < 0) return -1;
    offset_ += got;
    return got;
  }
  int64_t seek(int64_t offset) override {
    if (offset < 0) return -1;
    offset_ = offset;
    return offset;
  }
  int64_t size() override {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : end;
  }
  void cancel() override {}

 private:
  int fd_;
  int64_t offset_ = 0;
};

StatusOr<std::unique_ptr<StreamSource>> openFile(const std::string& path, const std::vector<std::string>& roots) {
  auto real = realPath(path);
  if (!real) return notFoundError("stream file not found: " + path);
  bool inside = false;
  for (const auto& root : roots) {
    auto realRoot = realPath(root);
    if (realRoot && real->size() > realRoot->size() && real->compare(0, realRoot->size(), *realRoot) == 0 &&
        (*real)[realRoot->size()] == '/')
      inside = true;
  }
  if (!inside) return permissionDeniedError("stream file outside the application's folders: " + path);
  int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return notFoundError("stream file cannot be opened: " + path);
  return std::unique_ptr<StreamSource>(new PositionedFileSource(fd));
}

// Where the stall time-outs of http sources are checked.
SerialQueue& stallQueue() {
  // Immortal: a check may still be due at exit.
  static const auto& queue = *new std::shared_ptr<SerialQueue>(SerialQueue::create("com.zarvo.media.stream-stalls"));
  return *queue;
}

class HttpSource final : public StreamSource {
 public:
  HttpSource(std::string url, std::shared_ptr<HttpSession> session, std::shared_ptr<AssetCache> cache,
             double stallTimeoutSeconds)
      : url_(std::move(url)),
        session_(std::move(session)),
        cache_(std::move(cache)),
        stallTimeoutSeconds_(stallTimeoutSeconds) {}

  // Opens from the cache when it knows the resource, else from the network.
  Status openNow() override {
    if (cache_) {
      if (auto e = cache_->entry(url_); e && e->totalLength > 0 && e->cachedBytes > 0) {
        total_ = e->totalLength;
        return Status::okStatus();
      }
    }
    std::unique_lock owner(ownerMutex_);
    return start(owner, 0);
  }
  ~HttpSource() override { stop(); }

  // Starts a transfer at offset and waits for its head; a cancelled source
  // starts none (the core may read on, even seek, after a failed read).
  Status start(std::unique_lock<std::mutex>& owner, int64_t offset) {
    stop();
    if (cancelled_) return cancelledError("stream cancelled");
    netPosition_ = -1;
    auto state = std::make_shared<Exchange>();
    exchange_ = state;
    HttpRequestSpec spec;
    spec.url = url_;
    spec.followRedirects = true;
    if (offset > 0) spec.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
    HttpExecutor executor = [state](std::function<void()> task) {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      state->tasks.push_back(std::move(task));
      state->active = Clock::now();
      state->wake.notify_all();
    };
    Exchange* raw = state.get();
    HttpTransferEvents events;
    events.onHead = [raw](const HttpResponseHead& head) { raw->head = head; };
    events.onData = [raw](std::string_view bytes) {
      size_t skipped = size_t(std::min<int64_t>(raw->skip, int64_t(bytes.size())));
      raw->skip -= int64_t(skipped);
      raw->buffer.append(bytes.substr(skipped));
    };
    events.onComplete = [raw](const HttpCompletion& done) {
      raw->completed = true;
      raw->failed = !done.status.ok();
    };
    if (stallTimeoutSeconds_ > 0) {
      // Watched from before the request goes, so the time-out counts from it.
      const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stallTimeoutSeconds_));
      state->active = Clock::now();
      watchForStall(state, limit, limit);
    }
    auto transfer = HttpTransfer::start(session_, spec, executor, std::move(events));
    if (!transfer.ok()) return transfer.status();
    transfer_ = std::move(*transfer);
    // A refused answer's body is never read as the bytes at offset.
    auto refuse = [this](Status why) {
      stop();
      return why;
    };
    if (!runUntil(owner, [&] { return raw->head.has_value() || raw->completed; })) {
      if (raw->stalled) return refuse(stallError());
      return cancelledError("stream cancelled or suspended");
    }
    if (!raw->head) return refuse(unavailableError("no response from " + url_));
    long status = raw->head->status;
    // Only places short of the known length are asked for: a 416 says the
    // resource is shorter now, so what was read (and cached) is other bytes.
    if (status == 416 && total_ >= 0 && offset < total_) {
      if (cache_) cache_->remove(url_);
      return refuse(unavailableError("the resource changed while it was read: " + url_));
    }
    if (status != 200 && status != 206)
      return refuse(notFoundError("HTTP " + std::to_string(status) + " from " + url_));
    std::optional<std::string> range = raw->head->field("Content-Range");
    // A server that ignores byte ranges sends the body from its start: the
    // bytes before offset are passed over, unless that is too far to wait for.
    const int64_t skipLimit = std::max(kSkipLimit, cache_ ? int64_t(cache_->limits().maxEntryBytes) : 0);
    if (offset > 0 && status == 200 && offset > skipLimit)
      return refuse(unavailableError("server ignores byte ranges: " + url_));
    if (offset > 0 && status == 200) {
      size_t held = size_t(std::min<int64_t>(offset, int64_t(raw->buffer.size())));
      raw->buffer.erase(0, held);
      raw->skip = offset - int64_t(held);
    }
    if (status == 206 &&
        (!range || range->rfind("bytes ", 0) != 0 || std::strtoll(range->c_str() + 6, nullptr, 10) != offset))
      return refuse(unavailableError("server answered another byte range: " + url_));
    int64_t length = -1;
    if (range) {
      size_t slash = range->rfind('/');
      if (slash != std::string::npos) length = std::strtoll(range->c_str() + slash + 1, nullptr, 10);
    } else if (auto field = raw->head->field("Content-Length"); field && status == 200) {
      length = std::strtoll(field->c_str(), nullptr, 10);
    }
    if (length <= 0) length = -1;
    // Another length: the URL names other bytes now than those read (and
    // cached) so far, which these must not continue.
    if (total_ >= 0 && length >= 0 && length != total_) {
      if (cache_) cache_->remove(url_);
      return refuse(unavailableError("the resource changed while it was read: " + url_));
    }
    if (total_ < 0) total_ = length;
    netPosition_ = offset;
    return Status::okStatus();
  }

  int64_t read(char* buffer, uint64_t n) override {
    std::unique_lock owner(ownerMutex_);
    if (total_ >= 0 && position_ >= total_) return 0;
    if (cache_) {
      if (size_t got = cache_->read(url_, uint64_t(position_), buffer, size_t(n))) {
        position_ += int64_t(got);
        return int64_t(got);
      }
    }
    Exchange* raw = nullptr;
    std::shared_ptr<Exchange> current;
    for (;;) {
      if (suspended_ && !waitWhileSuspended(owner)) return -1;
      if (!exchange_ || netPosition_ != position_) {
        Status started = start(owner, position_);
        // A suspension that ended the wait (and may be over already) is no
        // failure: the loop waits it out and asks again.
        if (!started.ok() && (cancelled_ || started.code() != StatusCode::kCancelled)) return -1;
        if (!started.ok()) continue;
      }
      current = exchange_;
      raw = current.get();
      if (runUntil(owner, [&] { return !raw->buffer.empty() || raw->completed; })) {
        // A transfer that ended short of the known length (a cut connection,
        // a 206 of less than was asked) is no end: the rest is asked for
        // again, a few times in a row while no byte comes.
        if (raw->buffer.empty() && total_ >= 0 && position_ < total_ && ++shortEnds_ <= kShortEndRetries) {
          stop();
          continue;
        }
        break;
      }
      if (cancelled_) return -1;
      if (raw->stalled) {
        stop();
        return -1;
      }
    }
    if (raw->buffer.empty()) return raw->failed || (total_ >= 0 && position_ < total_) ? -1 : 0;
    shortEnds_ = 0;
    size_t take = std::min<size_t>(n, raw->buffer.size());
    std::copy_n(raw->buffer.data(), take, buffer);
    raw->buffer.erase(0, take);
    if (cache_) cache_->append(url_, uint64_t(position_), std::string_view(buffer, take), total_);
    position_ += int64_t(take);
    netPosition_ = position_;
    return int64_t(take);
  }

  // Only moves the reading place: the next read asks for the range.
  int64_t seek(int64_t offset) override {
    std::lock_guard owner(ownerMutex_);
    if (offset < 0 || (total_ >= 0 && offset > total_)) return -1;
    position_ = offset;
    return offset;
  }

  int64_t size() override { return total_; }

  void cancel() override {
    cancelled_ = true;
    wakeReader();
  }

  void suspend() override {
    {
      std::lock_guard lock(suspendMutex_);
      suspended_ = true;
    }
    wakeReader();
    std::lock_guard owner(ownerMutex_);
    stop();
  }

  void resume() override {
    {
      std::lock_guard lock(suspendMutex_);
      suspended_ = false;
    }
    resumed_.notify_all();
  }

 private:
  struct Exchange {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::optional<HttpResponseHead> head;
    std::string buffer;
    bool completed = false;
    bool failed = false;
    // Bytes of the body to pass over before the asked offset.
    int64_t skip = 0;
    // Set when the source lets go of the exchange: a transfer still sends
    // events after its cancel (its failure among them), and a queued one
    // would hold the transfer, which holds this queue, forever.
    bool closed = false;
    // When the transfer last sent something or the reader last took it: a
    // stall time-out counts from there.
    Clock::time_point active;
    // The transfer was quiet for the stall time-out: it is given up.
    std::atomic<bool> stalled{false};
  };

  // Checks the exchange whenever the time-out could have passed since it was
  // last active, as long as it is in use; a quiet one is marked and its
  // reader woken.
  static void watchForStall(const std::weak_ptr<Exchange>& weak, Clock::duration limit, Clock::duration after) {
    stallQueue().after(after, [weak, limit] {
      auto state = weak.lock();
      if (!state) return;
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      // Events waiting for the reader are its own delay, not the host's.
      if (!state->tasks.empty()) return watchForStall(weak, limit, limit);
      const auto quiet = Clock::now() - state->active;
      if (quiet < limit) return watchForStall(weak, limit, limit - quiet);
      state->stalled = true;
      state->wake.notify_all();
    });
  }

  Status stallError() const {
    return deadlineExceededError("nothing came from " + url_ + " within the stall time-out");
  }

  // Runs the transfer's events on this thread until done() holds; false
  // when the stream was cancelled, or suspended (the transfer is then gone),
  // or the transfer stalled, first. The owner lock is let go while waiting.
  template <typename Done>
  bool runUntil(std::unique_lock<std::mutex>& owner, Done done) {
    auto state = exchange_;
    while (!done()) {
      if (!state || state != exchange_) return false;
      std::function<void()> task;
      owner.unlock();
      {
        std::unique_lock lock(state->mutex);
        // closed: a suspension let go of the exchange, and may have been
        // lifted again before this thread saw its flag.
        state->wake.wait(lock, [&] {
          return cancelled_.load() || suspended_.load() || state->closed || state->stalled || !state->tasks.empty();
        });
        if (!cancelled_ && !suspended_ && !state->stalled && !state->tasks.empty()) {
          task = std::move(state->tasks.front());
          state->tasks.pop_front();
          state->active = Clock::now();
        }
      }
      owner.lock();
      if (cancelled_ || suspended_ || state != exchange_ || !task) return false;
      task();
    }
    return true;
  }

  // Waits (owner lock let go) while suspended; false when cancelled.
  bool waitWhileSuspended(std::unique_lock<std::mutex>& owner) {
    owner.unlock();
    {
      std::unique_lock lock(suspendMutex_);
      resumed_.wait(lock, [&] { return cancelled_.load() || !suspended_.load(); });
    }
    owner.lock();
    return !cancelled_;
  }

  void wakeReader() {
    std::shared_ptr<Exchange> state;
    {
      // A reader that holds the lock is working and checks the flags next.
      std::unique_lock owner(ownerMutex_, std::try_to_lock);
      if (owner.owns_lock()) state = exchange_;
    }
    if (state) {
      std::lock_guard lock(state->mutex);
      state->wake.notify_all();
    }
    {
      std::lock_guard lock(suspendMutex_);
    }
    resumed_.notify_all();
  }

  void stop() {
    if (transfer_) transfer_->cancel();
    transfer_.reset();
    if (exchange_) {
      std::lock_guard lock(exchange_->mutex);
      exchange_->closed = true;
      exchange_->tasks.clear();
      exchange_->wake.notify_all();
    }
    exchange_.reset();
  }

  std::string url_;
  std::shared_ptr<HttpSession> session_;
  std::shared_ptr<AssetCache> cache_;
  const double stallTimeoutSeconds_;
  std::unique_ptr<HttpTransfer> transfer_;
  std::shared_ptr<Exchange> exchange_;
  // Held by the reading thread while it works (not while it waits);
  // suspend() takes it to end the transfer.
  std::mutex ownerMutex_;
  std::atomic<bool> cancelled_{false};
  std::mutex suspendMutex_;
  std::condition_variable resumed_;
  std::atomic<bool> suspended_{false};
  int64_t total_ = -1;
  int64_t position_ = 0;
  // Where the running transfer's next byte lies.
  int64_t netPosition_ = -1;
  // How far a body from the start is read to reach the asked offset (at
  // least as far as a cache entry of the stream goes).
  static constexpr int64_t kSkipLimit = 16 << 20;
  // Transfers in a row that ended short of total_ without a byte.
  static constexpr int kShortEndRetries = 3;
  int shortEnds_ = 0;
};

}  // namespace

StatusOr<std::unique_ptr<StreamSource>> StreamSource::prepare(const StreamTarget& target, const Options& options) {
  if (target.kind == StreamTarget::Kind::kFile) return openFile(target.location, options.fileRoots);
  return std::unique_ptr<StreamSource>(std::make_unique<HttpSource>(
      target.location, options.session ? options.session : HttpSession::shared(), options.cache,
      options.stallTimeoutSeconds));
}

StatusOr<std::unique_ptr<StreamSource>> StreamSource::open(const StreamTarget& target, const Options& options) {
  StatusOr<std::unique_ptr<StreamSource>> source = prepare(target, options);
  if (!source.ok()) return source;
  if (Status s = (*source)->openNow(); !s.ok()) return s;
  return source;
}

}  // namespace plat::media
