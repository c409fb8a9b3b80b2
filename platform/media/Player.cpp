#include "platform/media/Player.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"

namespace plat::media {

namespace {

constexpr uint64_t kPropPause = 1;
constexpr uint64_t kPropSpeed = 2;
constexpr uint64_t kPropStalled = 3;
constexpr uint64_t kPropEof = 4;
constexpr uint64_t kPropTime = 5;
constexpr uint64_t kPropCacheState = 6;
constexpr uint64_t kPropDevices = 7;

// The node's value under key, or null.
const mpv_node* entryOf(const mpv_node* node, std::string_view key) {
  if (!node || node->format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int i = 0; i < node->u.list->num; ++i)
    if (std::string_view(node->u.list->keys[i]) == key) return &node->u.list->values[i];
  return nullptr;
}

// The "seekable-ranges" of a "demuxer-cache-state" node.
std::vector<std::pair<double, double>> rangesOf(const mpv_node* node) {
  std::vector<std::pair<double, double>> out;
  const mpv_node* list = entryOf(node, "seekable-ranges");
  if (!list || list->format != MPV_FORMAT_NODE_ARRAY) return out;
  for (int i = 0; i < list->u.list->num; ++i) {
    const mpv_node* start = entryOf(&list->u.list->values[i], "start");
    const mpv_node* end = entryOf(&list->u.list->values[i], "end");
    if (start && end && start->format == MPV_FORMAT_DOUBLE && end->format == MPV_FORMAT_DOUBLE)
      out.emplace_back(start->u.double_, end->u.double_);
  }
  return out;
}

// The device names of an "audio-device-list" node.
std::vector<std::string> devicesOf(const mpv_node* node) {
  std::vector<std::string> out;
  if (!node || node->format != MPV_FORMAT_NODE_ARRAY) return out;
  for (int i = 0; i < node->u.list->num; ++i) {
    const mpv_node* name = entryOf(&node->u.list->values[i], "name");
    if (name && name->format == MPV_FORMAT_STRING) out.emplace_back(name->u.string);
  }
  return out;
}

// The "underrun" flag of a "demuxer-cache-state" node.
bool underrunOf(const mpv_node* node) {
  if (!node || node->format != MPV_FORMAT_NODE_MAP) return false;
  for (int i = 0; i < node->u.list->num; ++i) {
    if (std::string_view(node->u.list->keys[i]) == "underrun" && node->u.list->values[i].format == MPV_FORMAT_FLAG)
      return node->u.list->values[i].u.flag != 0;
  }
  return false;
}
// The reply to our own setting of "pause".
constexpr uint64_t kPauseReply = 999;
// The replies to our commands that load or unload an item.
constexpr uint64_t kItemReply = 998;
// A read-ahead that will keep playback going: to the end of the item, or
// two seconds and more.
bool keepsUp(const mpv_node* node) {
  const mpv_node* eof = entryOf(node, "eof");
  if (eof && eof->format == MPV_FORMAT_FLAG && eof->u.flag) return true;
  const mpv_node* ahead = entryOf(node, "cache-duration");
  return ahead && ahead->format == MPV_FORMAT_DOUBLE && ahead->u.double_ >= 2.0;
}

// Seek command replies carry their generation above this.
constexpr uint64_t kSeekReplyBase = 1000;


struct OpenContext;

struct OpenStream {
  OpenContext* context;
  std::unique_ptr<StreamSource> source;
  // Set when the core or the player cancels the stream: the reads its cancel
  // ends are no failure.
  std::atomic<bool> cancelled{false};
};

struct OpenContext {
  StreamSource::Options options;
  // The cache of the item being opened (the player's own when null).
  std::shared_ptr<AssetCache> itemCache;
  std::optional<std::vector<std::string>> itemFileRoots;
  std::mutex mutex;
  std::string lastError;
  // The streams the core has open, and whether they are to hold no transfer.
  std::vector<OpenStream*> streams;
  bool suspended = false;
  // Sources still waiting for their server, the URL the player asked for
  // last and whether the player is going away. The core can cancel a stream
  // only once its open returned, and waits for an open before it loads the
  // next item or shuts down: an open the player no longer wants is cancelled
  // here, so that a server that never answers holds up nothing.
  std::vector<StreamSource*> opening;
  std::string requested;
  bool closing = false;
  // The last read of the current item failed: the core takes it as the
  // stream's end, the player reports the item's failure instead.
  std::atomic<bool> readFailed{false};

  void request(const std::string& url) {
    std::lock_guard lock(mutex);
    requested = url;
    readFailed = false;
    lastError.clear();
    cancelAllLocked();
  }
  void close() {
    std::lock_guard lock(mutex);
    closing = true;
    cancelAllLocked();
  }
  // Every stream open or opening then belongs to an item left. Open ones are
  // ended too: a read held while paused would otherwise ask for its range
  // again when the hold is lifted, and the core's unloading would wait for
  // it, up to its demuxer termination time-out (0.1 s).
  void cancelAllLocked() {
    for (StreamSource* s : opening) s->cancel();
    for (OpenStream* s : streams) {
      s->cancelled = true;
      s->source->cancel();
    }
  }

  void setSuspended(bool value) {
    std::lock_guard lock(mutex);
    suspended = value;
    for (auto* s : streams) value ? s->source->suspend() : s->source->resume();
  }
};

// The core may call a stream's cancel callback just after its close callback
// (the stream's cancel hook is freed after the stream is closed), from
// another thread. So a cookie is a number, never reused, looked up here,
// rather than the stream's address.
class OpenStreamTable {
 public:
  static OpenStreamTable& shared() {
    static auto* table = new OpenStreamTable;  // outlives the core's threads at exit
    return *table;
  }
  void* add(OpenStream* stream) {
    std::lock_guard lock(mutex_);
    uintptr_t id = ++last_;
    streams_[id] = stream;
    return reinterpret_cast<void*>(id);
  }
  // For the callbacks of the core's demux thread, which closes the stream
  // itself: the stream stays while they run.
  OpenStream& find(void* cookie) {
    std::lock_guard lock(mutex_);
    return *streams_.at(reinterpret_cast<uintptr_t>(cookie));
  }
  // Under the lock, so a close waits for it; nothing once closed.
  void cancel(void* cookie) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(reinterpret_cast<uintptr_t>(cookie));
    if (it == streams_.end()) return;
    it->second->cancelled = true;
    it->second->source->cancel();
  }
  std::unique_ptr<OpenStream> remove(void* cookie) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(reinterpret_cast<uintptr_t>(cookie));
    if (it == streams_.end()) return nullptr;
    std::unique_ptr<OpenStream> stream(it->second);
    streams_.erase(it);
    return stream;
  }

 private:
  std::mutex mutex_;
  uintptr_t last_ = 0;
  std::unordered_map<uintptr_t, OpenStream*> streams_;
};

StreamSource& sourceOf(void* cookie) { return *OpenStreamTable::shared().find(cookie).source; }
int64_t readFn(void* cookie, char* buf, uint64_t n) {
  OpenStream& stream = OpenStreamTable::shared().find(cookie);
  int64_t got = stream.source->read(buf, n);
  if (got < 0 && !stream.cancelled) {
    std::lock_guard lock(stream.context->mutex);
    stream.context->readFailed = true;
    if (stream.context->lastError.empty()) stream.context->lastError = "the stream could not be read on";
  } else if (got > 0 && stream.context->readFailed) {
    // Read on after a seek: the stream goes on.
    stream.context->readFailed = false;
  }
  return got;
}
int64_t seekFn(void* cookie, int64_t offset) {
  int64_t at = sourceOf(cookie).seek(offset);
  return at < 0 ? int64_t(MPV_ERROR_GENERIC) : at;
}
int64_t sizeFn(void* cookie) {
  int64_t size = sourceOf(cookie).size();
  return size < 0 ? int64_t(MPV_ERROR_UNSUPPORTED) : size;
}
void closeFn(void* cookie) {
  std::unique_ptr<OpenStream> stream = OpenStreamTable::shared().remove(cookie);
  if (!stream) return;
  std::lock_guard lock(stream->context->mutex);
  auto& list = stream->context->streams;
  list.erase(std::remove(list.begin(), list.end(), stream.get()), list.end());
}
void cancelFn(void* cookie) { OpenStreamTable::shared().cancel(cookie); }

int openFn(void* user, char* uri, mpv_stream_cb_info* info) {
  auto* context = static_cast<OpenContext*>(user);
  auto target = StreamUrl::decode(uri);
  StreamSource::Options options;
  {
    std::lock_guard lock(context->mutex);
    options = context->options;
    if (context->itemCache) options.cache = context->itemCache;
    if (context->itemFileRoots) options.fileRoots = *context->itemFileRoots;
  }
  StatusOr<std::unique_ptr<StreamSource>> source =
      target.ok() ? StreamSource::prepare(*target, options) : StatusOr<std::unique_ptr<StreamSource>>(target.status());
  if (source.ok()) {
    StreamSource* waiting = source->get();
    {
      std::lock_guard lock(context->mutex);
      context->opening.push_back(waiting);
      if (context->closing || context->requested != uri) waiting->cancel();
    }
    const Status opened = waiting->openNow();
    {
      std::lock_guard lock(context->mutex);
      auto& list = context->opening;
      list.erase(std::remove(list.begin(), list.end(), waiting), list.end());
    }
    if (!opened.ok()) source = opened;
  }
  if (!source.ok()) {
    std::lock_guard lock(context->mutex);
    context->lastError = source.status().toString();
    return MPV_ERROR_LOADING_FAILED;
  }
  auto* stream = new OpenStream{context, std::move(*source)};
  {
    std::lock_guard lock(context->mutex);
    if (context->suspended) stream->source->suspend();
    context->streams.push_back(stream);
  }
  info->cookie = OpenStreamTable::shared().add(stream);
  info->read_fn = readFn;
  info->seek_fn = seekFn;
  info->size_fn = sizeFn;
  info->close_fn = closeFn;
  info->cancel_fn = cancelFn;
  return 0;
}

}  // namespace

struct Player::Observer {
  bool periodic = true;
  std::chrono::nanoseconds interval{0};
  std::vector<double> times;
  std::shared_ptr<SerialQueue> queue;
  std::function<void(double)> periodicBlock;
  std::function<void()> boundaryBlock;
  std::shared_ptr<TimerSource> timer;
  bool running = false;
  std::mutex mutex;
  double last = std::numeric_limits<double>::quiet_NaN();
};

// Announces on its queue the times the playhead passed since the last
// position the observer saw; a seek's jump is not a pass.
void Player::checkBoundaries(const std::shared_ptr<Observer>& observer, double now, bool jumped) {
  size_t crossed = 0;
  {
    std::lock_guard lock(observer->mutex);
    double last = observer->last;
    observer->last = now;
    if (jumped || std::isnan(last) || now <= last) return;
    for (double t : observer->times)
      if (t > last && t <= now) ++crossed;
  }
  // Held weakly, as a periodic tick is: a pass still queued when the
  // observer is removed (its owner going) is not announced.
  std::weak_ptr<Observer> weak = observer;
  if (crossed) observer->queue->async([weak, crossed] {
    for (size_t i = 0; i < crossed; ++i) {
      std::shared_ptr<Observer> o = weak.lock();
      if (!o) return;
      o->boundaryBlock();
    }
  });
}

StatusOr<std::shared_ptr<Player>> Player::create(std::shared_ptr<SerialQueue> queue, Options options, Events events) {
  std::shared_ptr<Player> player(new Player(std::move(queue), std::move(options), std::move(events)));
  if (Status s = player->start(); !s.ok()) return s;
  return player;
}

Player::Player(std::shared_ptr<SerialQueue> queue, Options options, Events events)
    : queue_(std::move(queue)), options_(std::move(options)), events_(std::move(events)) {}

Player::~Player() {
  {
    std::lock_guard lock(observersMutex_);
    for (auto& [id, o] : observers_)
      if (o->timer) o->timer->cancel();
    observers_.clear();
  }
  if (mpv_) {
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    // None when start() failed before the stream scheme was added.
    if (auto* context = static_cast<OpenContext*>(openContext_)) context->close();
    mpv_terminate_destroy(mpv_);
  }
  delete static_cast<OpenContext*>(openContext_);
  delete wakeup_;
}

Status Player::start() {
  mpv_ = mpv_create();
  if (!mpv_) return internalError("mpv_create failed");
  struct Option {
    const char* name;
    const char* value;
  };
  std::vector<Option> settings = {
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"access-references", "no"},
      {"load-unsafe-playlists", "no"},
      {"demuxer-lavf-o", "protocol_whitelist=bwstream"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"audio-display", "no"},
      {"vo", "null"},
      {"idle", "yes"},
      {"keep-open", "yes"},
      {"pause", "yes"},
      {"hr-seek", "yes"},
      // Our streams are not network streams to the core; its read-ahead
      // cache (and with it the stalled state) is wanted all the same.
      {"cache", "yes"},
      {"audio-pitch-correction", "yes"},
      {"terminal", "no"},
  };
  if (const char* output = std::getenv("PLATFORM_AUDIO_OUTPUT"); output && std::string_view(output) == "null")
    options_.headless = true;
  if (options_.headless) settings.push_back({"ao", "null"});
  if (options_.headless && options_.untimed) settings.push_back({"ao-null-untimed", "yes"});
  for (const auto& o : settings) {
    if (int err = mpv_set_option_string(mpv_, o.name, o.value); err < 0)
      return internalError(std::string("mpv option ") + o.name + ": " + mpv_error_string(err));
  }
  if (int err = mpv_initialize(mpv_); err < 0) return internalError(std::string("mpv_initialize: ") + mpv_error_string(err));

  auto* context = new OpenContext;
  context->options = options_.sources;
  openContext_ = context;
  if (int err = mpv_stream_cb_add_ro(mpv_, std::string(StreamUrl::kScheme).c_str(), context, openFn); err < 0)
    return internalError(std::string("mpv stream scheme: ") + mpv_error_string(err));

  mpv_observe_property(mpv_, kPropPause, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, kPropSpeed, "speed", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, kPropStalled, "paused-for-cache", MPV_FORMAT_FLAG);
  // The core pauses for its cache only on its own network streams; for ours
  // a reader waiting at the end of the buffered bytes is the stall.
  mpv_observe_property(mpv_, kPropCacheState, "demuxer-cache-state", MPV_FORMAT_NODE);
  mpv_observe_property(mpv_, kPropEof, "eof-reached", MPV_FORMAT_FLAG);
  // Boundary observers follow the playhead as the core reports it, so a
  // pass is seen however short the item or busy the queue.
  mpv_observe_property(mpv_, kPropTime, "time-pos", MPV_FORMAT_DOUBLE);
  // The device list is read from every audio output the core knows; with
  // the null output there is no route to follow.
  if (!options_.headless) mpv_observe_property(mpv_, kPropDevices, "audio-device-list", MPV_FORMAT_NODE);

  std::weak_ptr<Player> weak = weak_from_this();
  wakeup_ = new std::function<void()>([this, weak] {
    if (drainQueued_.exchange(true)) return;
    queue_->async([weak] {
      if (auto self = weak.lock()) self->drainEvents();
    });
  });
  mpv_set_wakeup_callback(
      mpv_, [](void* data) { (*static_cast<std::function<void()>*>(data))(); }, wakeup_);
  return Status::okStatus();
}

void Player::drainEvents() {
  drainQueued_ = false;
  for (;;) {
    mpv_event* event = mpv_wait_event(mpv_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    handleEvent(event);
  }
}

void Player::handleEvent(void* raw) {
  auto* event = static_cast<mpv_event*>(raw);
  switch (event->event_id) {
    case MPV_EVENT_START_FILE:
      startedEntry_ = static_cast<mpv_event_start_file*>(event->data)->playlist_entry_id;
      break;
    case MPV_EVENT_FILE_LOADED:
      // Its duration and tracks would otherwise be taken as the next item's.
      if (!isCurrentEntry(startedEntry_)) break;
      loaded_ = true;
      status_ = ItemStatus::kReadyToPlay;
      updateTransfers();
      if (events_.onItemStatus) events_.onItemStatus(ItemStatus::kReadyToPlay);
      updateObservers();
      break;
    case MPV_EVENT_END_FILE: {
      auto* end = static_cast<mpv_event_end_file*>(event->data);
      // A failure of an item left would be told as the next item's.
      if (end->reason != MPV_END_FILE_REASON_ERROR || !isCurrentEntry(end->playlist_entry_id)) break;
      std::string why = mpv_error_string(end->error);
      {
        auto* context = static_cast<OpenContext*>(openContext_);
        std::lock_guard lock(context->mutex);
        if (!context->lastError.empty()) why += ": " + context->lastError;
        context->lastError.clear();
      }
      failItem(why);
      break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
      if (event->reply_userdata == kPauseReply) pauseAnswered();
      break;
    case MPV_EVENT_COMMAND_REPLY:
      if (event->reply_userdata == kItemReply)
        itemCommandAnswered(event->error, static_cast<mpv_event_command*>(event->data));
      if (event->reply_userdata > kSeekReplyBase && pendingSeek_ &&
          pendingSeek_->generation == event->reply_userdata - kSeekReplyBase) {
        if (event->error < 0) {
          finishPendingSeek(false);
          endIfAtUnreportedEnd();
        } else {
          pendingSeek_->commandDone = true;
        }
      }
      break;
    case MPV_EVENT_PLAYBACK_RESTART:
      if (pendingSeek_ && pendingSeek_->commandDone) finishPendingSeek(true);
      endIfAtUnreportedEnd();
      break;
    case MPV_EVENT_PROPERTY_CHANGE: {
      auto* prop = static_cast<mpv_event_property*>(event->data);
      if (prop->format == MPV_FORMAT_NONE) break;
      if (event->reply_userdata == kPropPause) {
        takeCorePause();
        updateObservers();
        endIfAtUnreportedEnd();
      } else if (event->reply_userdata == kPropSpeed) {
        speed_ = *static_cast<double*>(prop->data);
      } else if (event->reply_userdata == kPropDevices) {
        if (events_.onOutputDevicesChanged) events_.onOutputDevicesChanged(devicesOf(static_cast<mpv_node*>(prop->data)));
      } else if (event->reply_userdata == kPropStalled || event->reply_userdata == kPropCacheState) {
        if (event->reply_userdata == kPropCacheState && events_.onLoadedRangesChanged)
          events_.onLoadedRangesChanged(rangesOf(static_cast<mpv_node*>(prop->data)));
        bool stalled = event->reply_userdata == kPropStalled ? *static_cast<int*>(prop->data) != 0
                                                              : underrunOf(static_cast<mpv_node*>(prop->data));
        // The start of a stall comes from here; the reader's flag may not be
        // cleared before the item ends, so the playhead moving on ends it,
        // or (while the owner holds the rate at 0) a read-ahead that reached
        // the end of the item or holds a few seconds again.
        if (stalled && loaded_ && !ended_) setStalled(true);
        else if (!stalled && stalled_ && event->reply_userdata == kPropCacheState &&
                 keepsUp(static_cast<mpv_node*>(prop->data)))
          setStalled(false);
      } else if (event->reply_userdata == kPropTime) {
        double now = *static_cast<double*>(prop->data);
        if (stalled_ && now > stalledAt_) setStalled(false);
        if (!std::isnan(heldTime_)) now = heldTime_;
        std::lock_guard lock(observersMutex_);
        for (auto& [id, o] : observers_)
          if (!o->periodic) checkBoundaries(o, now, pendingSeek_.has_value());
      } else if (event->reply_userdata == kPropEof) {
        eofChanged(*static_cast<int*>(prop->data) != 0);
      }
      reportRate();
      break;
    }
    default:
      break;
  }
}

void Player::eofChanged(bool eof) {
  bool readFailed = false;
  std::string why;
  if (eof && !ended_ && loaded_) {
    auto* context = static_cast<OpenContext*>(openContext_);
    std::lock_guard lock(context->mutex);
    readFailed = context->readFailed.exchange(false);
    if (readFailed) why = std::exchange(context->lastError, std::string());
  }
  if (readFailed) {
    ended_ = true;
    setStalled(false);
    failItem(why);
  } else if (eof && !ended_ && loaded_) {
    setStalled(false);
    ended_ = true;
    // The core holds itself at the end only while its output has nothing
    // left to play; the pause goes before the owner hears of the end and
    // plays on.
    setPlaying(false);
    if (events_.onPlayedToEnd) events_.onPlayedToEnd();
  } else if (!eof) {
    ended_ = false;
  }
}

// A move to the end made while paused leaves the core at its end without a
// report of its flag (it tells the flag only with a change of its idle
// state); playing on from there, it stands there playing or pauses itself
// and reports nothing more. So whenever the core was last told to play and
// stands at a settled place (it answered the play, a move landed, or it
// paused on its own), the flag is read. The pause goes after the play the
// core answered; a play asked for later goes after that pause, and the flag
// is read again once it is answered.
void Player::endIfAtUnreportedEnd() {
  if (!loaded_ || pendingSeek_ || movesTaken_ != movesAsked_) return;
  {
    std::lock_guard lock(pauseMutex_);
    if (pauseInFlight_ || pauseSent_) return;
  }
  int eof = 0;
  if (mpv_get_property(mpv_, "eof-reached", MPV_FORMAT_FLAG, &eof) < 0 || !eof) return;
  setPlaying(false);
  eofChanged(true);
}

Status Player::replaceCurrentItem(const std::string& location, ItemOptions item) {
  std::string url;
  if (!location.empty()) {
    auto target = StreamUrl::targetFor(location);
    if (!target.ok()) return target.status();
    url = StreamUrl::encode(*target);
  }
  ++movesAsked_;
  ++itemsAsked_;
  std::weak_ptr<Player> weak = weak_from_this();
  queue_->async([weak, location, url, item] {
    auto self = weak.lock();
    if (!self) return;
    ++self->movesTaken_;
    ++self->itemsTaken_;
    self->itemEntry_ = 0;
    {
      auto* context = static_cast<OpenContext*>(self->openContext_);
      {
        std::lock_guard lock(context->mutex);
        context->itemCache = item.cache;
        context->itemFileRoots = item.fileRoots;
      }
      context->request(url);
    }
    self->finishPendingSeek(false);
    self->heldTime_ = std::numeric_limits<double>::quiet_NaN();
    self->location_ = location;
    {
      std::lock_guard lock(self->observersMutex_);
      for (auto& [id, o] : self->observers_) {
        std::lock_guard olock(o->mutex);
        o->last = std::numeric_limits<double>::quiet_NaN();
      }
    }
    self->loaded_ = false;
    self->ended_ = false;
    self->stalled_ = false;
    self->status_ = ItemStatus::kUnknown;
    self->updateTransfers();
    self->updateObservers();
    int sent;
    if (url.empty()) {
      const char* cmd[] = {"stop", nullptr};
      sent = mpv_command_async(self->mpv_, kItemReply, cmd);
    } else {
      std::string start = "start=" + std::to_string(std::max(0.0, std::isnan(item.startTime) ? 0.0 : item.startTime));
      const char* cmd[] = {"loadfile", url.c_str(), "replace", start.c_str(), nullptr};
      sent = mpv_command_async(self->mpv_, kItemReply, cmd);
    }
    if (sent < 0) self->itemCommandAnswered(sent, nullptr);
  });
  return Status::okStatus();
}

// The core may report on an item already left: one whose replacement is
// asked for and not yet taken, or one it had not yet replaced when it made
// the report.
bool Player::isCurrentEntry(int64_t entry) const {
  return itemsTaken_ == itemsAsked_ && itemEntry_ != 0 && entry == itemEntry_;
}

void Player::itemCommandAnswered(int error, const void* reply) {
  // The answers come in the order of the commands; only the last one's
  // entry is the current item's.
  if (++itemCommandsAnswered_ != itemsTaken_) return;
  const mpv_node* entry = nullptr;
  if (error >= 0 && reply) entry = entryOf(&static_cast<const mpv_event_command*>(reply)->result, "playlist_entry_id");
  itemEntry_ = entry && entry->format == MPV_FORMAT_INT64 ? entry->u.int64 : 0;
}

void Player::setPlaying(bool playing) {
  {
    std::lock_guard lock(pauseMutex_);
    paused_ = !playing;
    if (!pauseInFlight_) sendPauseLocked();
  }
  if (playing) static_cast<OpenContext*>(openContext_)->setSuspended(false);
  if (playing) heldTime_ = std::numeric_limits<double>::quiet_NaN();
  std::weak_ptr<Player> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) {
      self->updateTransfers();
      self->updateObservers();
      self->reportRate();
    }
  });
}

void Player::sendPauseLocked() {
  pauseSent_ = paused_;
  ++pauseSends_;
  int flag = pauseSent_ ? 1 : 0;
  pauseInFlight_ = mpv_set_property_async(mpv_, kPauseReply, "pause", MPV_FORMAT_FLAG, &flag) >= 0;
}

void Player::pauseAnswered() {
  {
    std::lock_guard lock(pauseMutex_);
    pauseInFlight_ = false;
    if (paused_ != pauseSent_) {
      sendPauseLocked();
      return;
    }
  }
  takeCorePause();
  updateObservers();
  reportRate();
  endIfAtUnreportedEnd();
}

// What a change event carries may be older than the setting the core
// answered last, so the core's pause is read as it stands.
void Player::takeCorePause() {
  uint64_t sends;
  {
    std::lock_guard lock(pauseMutex_);
    if (pauseInFlight_) return;
    sends = pauseSends_;
  }
  int paused = 0;
  if (mpv_get_property(mpv_, "pause", MPV_FORMAT_FLAG, &paused) < 0) return;
  std::lock_guard lock(pauseMutex_);
  if (!pauseInFlight_ && pauseSends_ == sends) paused_ = paused != 0;
}

// A paused, loaded item keeps no transfer open; playing again asks for the
// range at the current place (unless the cache holds it). Loading and
// seeking read whatever the state.
void Player::updateTransfers() {
  bool hold = (options_.holdTransfersWhilePaused && paused_ && loaded_ && !pendingSeek_) || heldByOwner_;
  static_cast<OpenContext*>(openContext_)->setSuspended(hold);
}

void Player::failItem(const std::string& why) {
  loaded_ = false;
  status_ = ItemStatus::kFailed;
  finishPendingSeek(false);
  updateObservers();
  if (events_.onItemStatus) events_.onItemStatus(ItemStatus::kFailed);
  if (events_.onFailed) events_.onFailed(unavailableError("media item failed: " + why));
}

void Player::setStalled(bool stalled) {
  if (stalled == stalled_) return;
  stalled_ = stalled;
  if (stalled) stalledAt_ = currentTime();
  if (events_.onStalled) events_.onStalled(stalled);
}

// The core folds quick changes of a property into one event, so changes we
// make are reported from our side as well.
void Player::reportRate() {
  if (rate() == reportedRate_) return;
  reportedRate_ = rate();
  if (events_.onRateChanged) events_.onRateChanged(reportedRate_);
}

void Player::holdTransfers(bool hold) {
  heldByOwner_ = hold;
  if (!hold) static_cast<OpenContext*>(openContext_)->setSuspended(false);
  std::weak_ptr<Player> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->updateTransfers();
  });
}

void Player::play() { setPlaying(true); }
void Player::pause() { setPlaying(false); }

void Player::setRate(double rate) {
  if (!(rate > 0)) {
    pause();
    return;
  }
  speed_ = rate;
  mpv_set_property_async(mpv_, 0, "speed", MPV_FORMAT_DOUBLE, &rate);
  play();
}

void Player::setVolume(double volume) {
  volume = std::clamp(std::isnan(volume) ? 1.0 : volume, 0.0, 1.0);
  volume_ = volume;
  double percent = volume * 100;
  mpv_set_property_async(mpv_, 0, "volume", MPV_FORMAT_DOUBLE, &percent);
}

double Player::rate() const { return paused_ ? 0.0 : speed_.load(); }

double Player::currentTime() const {
  if (double held = heldTime_; !std::isnan(held)) return held;
  double t = 0;
  if (mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &t) < 0) return 0;
  return t;
}

double Player::duration() const {
  double d = 0;
  if (mpv_get_property(mpv_, "duration", MPV_FORMAT_DOUBLE, &d) < 0) return std::numeric_limits<double>::quiet_NaN();
  return d;
}

std::vector<std::string> Player::trackTypes() const {
  std::vector<std::string> out;
  mpv_node node;
  if (mpv_get_property(mpv_, "track-list", MPV_FORMAT_NODE, &node) < 0) return out;
  if (node.format == MPV_FORMAT_NODE_ARRAY)
    for (int i = 0; i < node.u.list->num; ++i) {
      const mpv_node* type = entryOf(&node.u.list->values[i], "type");
      if (type && type->format == MPV_FORMAT_STRING) out.emplace_back(type->u.string);
    }
  mpv_free_node_contents(&node);
  return out;
}

std::vector<Player::SubtitleTrack> Player::subtitleTracks() const {
  std::vector<SubtitleTrack> out;
  mpv_node node;
  if (mpv_get_property(mpv_, "track-list", MPV_FORMAT_NODE, &node) < 0) return out;
  auto text = [](const mpv_node* n) { return n && n->format == MPV_FORMAT_STRING ? std::string(n->u.string) : std::string(); };
  auto flag = [](const mpv_node* n) { return n && n->format == MPV_FORMAT_FLAG && n->u.flag != 0; };
  if (node.format == MPV_FORMAT_NODE_ARRAY)
    for (int i = 0; i < node.u.list->num; ++i) {
      const mpv_node* entry = &node.u.list->values[i];
      if (text(entryOf(entry, "type")) != "sub") continue;
      const mpv_node* id = entryOf(entry, "id");
      if (!id || id->format != MPV_FORMAT_INT64) continue;
      out.push_back({id->u.int64, text(entryOf(entry, "lang")), text(entryOf(entry, "title")),
                     flag(entryOf(entry, "forced")), flag(entryOf(entry, "selected"))});
    }
  mpv_free_node_contents(&node);
  return out;
}

Status Player::selectSubtitleTrack(int64_t id) {
  std::string value = id > 0 ? std::to_string(id) : "no";
  if (int err = mpv_set_property_string(mpv_, "sid", value.c_str()); err < 0)
    return internalError(std::string("mpv sid: ") + mpv_error_string(err));
  return Status();
}

Status Player::selectSubtitleTrackAutomatically() {
  if (int err = mpv_set_property_string(mpv_, "sid", "auto"); err < 0)
    return internalError(std::string("mpv sid: ") + mpv_error_string(err));
  return Status();
}

void Player::setSubtitleCriteria(std::optional<SubtitleCriteria> criteria) {
  std::lock_guard lock(criteriaMutex_);
  subtitleCriteria_ = std::move(criteria);
}

std::optional<Player::SubtitleCriteria> Player::subtitleCriteria() const {
  std::lock_guard lock(criteriaMutex_);
  return subtitleCriteria_;
}

std::pair<double, double> Player::presentationSize() const {
  int64_t w = 0, h = 0;
  if (mpv_get_property(mpv_, "dwidth", MPV_FORMAT_INT64, &w) < 0 || mpv_get_property(mpv_, "dheight", MPV_FORMAT_INT64, &h) < 0)
    return {0, 0};
  return {double(w), double(h)};
}

void Player::seek(double seconds, std::function<void(bool)> completion) {
  std::weak_ptr<Player> weak = weak_from_this();
  ++movesAsked_;
  queue_->async([weak, seconds, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    ++self->movesTaken_;
    self->finishPendingSeek(false);
    if (!self->loaded_) {
      if (completion) completion(false);
      return;
    }
    double target = std::max(0.0, std::isnan(seconds) ? 0.0 : seconds);
    double d = self->duration();
    if (!std::isnan(d)) target = std::min(target, d);
    uint64_t generation = ++self->seekGeneration_;
    self->pendingSeek_ = PendingSeek{generation, target, std::move(completion)};
    self->updateTransfers();
    std::string where = std::to_string(target);
    const char* cmd[] = {"seek", where.c_str(), "absolute+exact", nullptr};
    if (mpv_command_async(self->mpv_, kSeekReplyBase + generation, cmd) < 0) self->finishPendingSeek(false);
  });
}

void Player::finishPendingSeek(bool finished) {
  if (!pendingSeek_) return;
  auto completion = std::move(pendingSeek_->completion);
  double target = pendingSeek_->target;
  pendingSeek_.reset();
  updateTransfers();
  if (finished) {
    // Landed: an end is heard anew, wherever the place.
    ended_ = false;
    if (paused_) heldTime_ = target;
    double now = currentTime();
    std::lock_guard lock(observersMutex_);
    for (auto& [id, o] : observers_) {
      if (o->periodic) {
        // Weakly, as its ticks: a report still queued when it is removed is not made.
        o->queue->async([weak = std::weak_ptr<Observer>(o), now] {
          if (std::shared_ptr<Observer> observer = weak.lock()) observer->periodicBlock(now);
        });
      } else {
        std::lock_guard olock(o->mutex);
        o->last = now;
      }
    }
  }
  if (completion) completion(finished);
}

void Player::updateObservers() {
  bool playing = loaded_ && !paused_;
  std::lock_guard lock(observersMutex_);
  for (auto& [id, o] : observers_) {
    if (!o->periodic || playing == o->running) continue;
    o->running = playing;
    o->timer->setTimer(playing ? Clock::now() + o->interval : TimerSource::kNever, o->interval,
                       std::chrono::nanoseconds(0));
  }
}

Player::ObserverId Player::addPeriodicTimeObserver(std::chrono::nanoseconds interval, std::shared_ptr<SerialQueue> queue,
                                                   std::function<void(double)> block) {
  auto o = std::make_shared<Observer>();
  o->periodic = true;
  o->interval = interval.count() > 0 ? interval : std::chrono::seconds(1);
  o->queue = queue;
  o->periodicBlock = std::move(block);
  o->timer = TimerSource::create(queue);
  std::weak_ptr<Player> weak = weak_from_this();
  std::weak_ptr<Observer> weakObserver = o;
  o->timer->setEventHandler([weak, weakObserver] {
    auto self = weak.lock();
    auto observer = weakObserver.lock();
    if (self && observer) observer->periodicBlock(self->currentTime());
  });
  o->timer->setTimer(TimerSource::kNever, o->interval, std::chrono::nanoseconds(0));
  o->timer->resume();
  ObserverId id;
  {
    std::lock_guard lock(observersMutex_);
    id = nextObserver_++;
    observers_[id] = o;
  }
  queue_->async([weak] {
    if (auto self = weak.lock()) self->updateObservers();
  });
  return id;
}

Player::ObserverId Player::addBoundaryTimeObserver(std::vector<double> times, std::shared_ptr<SerialQueue> queue,
                                                   std::function<void()> block) {
  auto o = std::make_shared<Observer>();
  o->periodic = false;
  std::sort(times.begin(), times.end());
  o->times = std::move(times);
  o->queue = queue;
  o->boundaryBlock = std::move(block);
  // Passes are counted from the playhead as it stands now.
  if (status_ == ItemStatus::kReadyToPlay) o->last = currentTime();
  ObserverId id;
  {
    std::lock_guard lock(observersMutex_);
    id = nextObserver_++;
    observers_[id] = o;
  }
  return id;
}

void Player::removeTimeObserver(ObserverId id) {
  std::lock_guard lock(observersMutex_);
  auto it = observers_.find(id);
  if (it == observers_.end()) return;
  if (it->second->timer) it->second->timer->cancel();
  observers_.erase(it);
}

}  // namespace plat::media
