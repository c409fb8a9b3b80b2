#include "platform/media/StreamSource.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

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

class HttpSource final : public StreamSource {
 public:
  HttpSource(std::string url, std::shared_ptr<HttpSession> session, std::shared_ptr<AssetCache> cache)
      : url_(std::move(url)), session_(std::move(session)), cache_(std::move(cache)) {}

  // Opens from the cache when it knows the resource, else from the network.
  Status open() {
    if (cache_) {
      if (auto e = cache_->entry(url_); e && e->totalLength > 0 && e->cachedBytes > 0) {
        total_ = e->totalLength;
        return Status::okStatus();
      }
    }
    return start(0);
  }
  ~HttpSource() override { stop(); }

  // Starts a transfer at offset and waits for its head.
  Status start(int64_t offset) {
    stop();
    auto state = std::make_shared<Exchange>();
    exchange_ = state;
    HttpRequestSpec spec;
    spec.url = url_;
    spec.followRedirects = true;
    if (offset > 0) spec.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
    HttpExecutor executor = [state](std::function<void()> task) {
      std::lock_guard lock(state->mutex);
      state->tasks.push_back(std::move(task));
      state->wake.notify_all();
    };
    Exchange* raw = state.get();
    HttpTransferEvents events;
    events.onHead = [raw](const HttpResponseHead& head) { raw->head = head; };
    events.onData = [raw](std::string_view bytes) { raw->buffer.append(bytes); };
    events.onComplete = [raw](const HttpCompletion& done) {
      raw->completed = true;
      raw->failed = !done.status.ok();
    };
    auto transfer = HttpTransfer::start(session_, spec, executor, std::move(events));
    if (!transfer.ok()) return transfer.status();
    transfer_ = std::move(*transfer);
    if (!runUntil([&] { return raw->head.has_value() || raw->completed; })) return cancelledError("stream cancelled");
    if (!raw->head) return unavailableError("no response from " + url_);
    long status = raw->head->status;
    if (status != 200 && status != 206) return notFoundError("HTTP " + std::to_string(status) + " from " + url_);
    if (offset > 0 && status != 206) return unavailableError("server ignores byte ranges: " + url_);
    if (total_ < 0) {
      if (auto range = raw->head->field("Content-Range")) {
        size_t slash = range->rfind('/');
        if (slash != std::string::npos) total_ = std::strtoll(range->c_str() + slash + 1, nullptr, 10);
      } else if (auto length = raw->head->field("Content-Length"); length && status == 200) {
        total_ = std::strtoll(length->c_str(), nullptr, 10);
      }
      if (total_ == 0) total_ = -1;
    }
    netPosition_ = offset;
    return Status::okStatus();
  }

  int64_t read(char* buffer, uint64_t n) override {
    if (total_ >= 0 && position_ >= total_) return 0;
    if (cache_) {
      if (size_t got = cache_->read(url_, uint64_t(position_), buffer, size_t(n))) {
        position_ += int64_t(got);
        return int64_t(got);
      }
    }
    if (!exchange_ || netPosition_ != position_) {
      if (!start(position_).ok()) return -1;
    }
    Exchange* raw = exchange_.get();
    if (!runUntil([&] { return !raw->buffer.empty() || raw->completed; })) return -1;
    if (raw->buffer.empty()) return raw->failed ? -1 : 0;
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
    if (offset < 0 || (total_ >= 0 && offset > total_)) return -1;
    position_ = offset;
    return offset;
  }

  int64_t size() override { return total_; }

  void cancel() override {
    cancelled_ = true;
    if (auto state = exchange_) {
      std::lock_guard lock(state->mutex);
      state->wake.notify_all();
    }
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
  };

  // Runs the transfer's events on this thread until done() holds; false
  // when the stream was cancelled first.
  template <typename Done>
  bool runUntil(Done done) {
    auto state = exchange_;
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(state->mutex);
        state->wake.wait(lock, [&] { return cancelled_.load() || !state->tasks.empty(); });
        if (cancelled_) return false;
        task = std::move(state->tasks.front());
        state->tasks.pop_front();
      }
      task();
    }
    return true;
  }

  void stop() {
    if (transfer_) transfer_->cancel();
    transfer_.reset();
    if (exchange_) {
      std::lock_guard lock(exchange_->mutex);
      exchange_->tasks.clear();
    }
    exchange_.reset();
  }

  std::string url_;
  std::shared_ptr<HttpSession> session_;
  std::shared_ptr<AssetCache> cache_;
  std::unique_ptr<HttpTransfer> transfer_;
  std::shared_ptr<Exchange> exchange_;
  std::atomic<bool> cancelled_{false};
  int64_t total_ = -1;
  int64_t position_ = 0;
  // Where the running transfer's next byte lies.
  int64_t netPosition_ = -1;
};

}  // namespace

StatusOr<std::unique_ptr<StreamSource>> StreamSource::open(const StreamTarget& target, const Options& options) {
  if (target.kind == StreamTarget::Kind::kFile) return openFile(target.location, options.fileRoots);
  auto source = std::make_unique<HttpSource>(target.location, options.session ? options.session : HttpSession::shared(),
                                             options.cache);
  if (Status s = source->open(); !s.ok()) return s;
  return std::unique_ptr<StreamSource>(std::move(source));
}

}  // namespace plat::media
