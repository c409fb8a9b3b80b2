/*
 * Appends submitted metrics to a file as protobuf entries and passes posted queries to registered
 * callbacks. Opening a collector first cuts the file back to its whole entries, so that new ones
 * follow a readable end; a submission then encodes, appends under the file lock and rotates the
 * file once it is large enough. Queries take a separate path: the first registration adds a
 * notification observer, which looks up the callback and runs it on a serial queue. Both paths
 * share one State object, with a mutex for the file and another for the queries.
 */
#include "platform/metrics/MetricsCollector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/protobuf/PBDataReader.h"

namespace plat {

namespace {

// Protobuf varint: seven bits per byte, lowest first, with the high bit set on each byte but the
// last. 300 becomes AC 02, and 0 still gives one byte.
void appendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The field number sits above the three bits of the wire type: field 101 with type 2 is 101 * 8 +
// 2 = 810, written as AA 06.
void appendTag(std::string& out, uint32_t field, uint32_t wireType) {
  appendVarint(out, (static_cast<uint64_t>(field) << 3) | wireType);
}

constexpr uint32_t kVarint = 0;
constexpr uint32_t kLengthDelimited = 2;

Status makeDirectory(const std::string& path) {
  // An existing path counts as success, as on every later run. Only the last level is made, so the
  // cache directory must exist already.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return Status();
  return errnoStatus(errno, "mkdir " + path);
}

// Entries appended after a torn one (power lost in a write) or after bytes
// of no MetricLog could never be read: what follows the last whole entry is
// cut off, or the file moved aside where it cannot be cut. Says what was
// dropped.
std::string dropBrokenTail(const std::string& path, const std::string& rotated) {
  // None yet, or one too large to look at: rotated at the next write anyway.
  StatusOr<std::vector<uint8_t>> bytes = files::readAll(path, 2 * MetricsCollector::kRotateSize);
  if (!bytes.ok()) return {};
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const size_t whole = MetricsCollector::wholeEntriesLength(view);
  // Nothing to cut; this covers an empty file too, where both lengths are 0.
  if (whole == view.size()) return {};
  char text[160];
  if (::truncate(path.c_str(), static_cast<off_t>(whole)) == 0) {
    std::snprintf(text, sizeof text, "%zu bytes after the last whole entry (at %zu) cut off", view.size() - whole,
                  whole);
  } else {
    // Saved first, because the rename may overwrite errno before the text is made.
    const int error = errno;
    ::rename(path.c_str(), rotated.c_str());
    std::snprintf(text, sizeof text, "a broken entry at %zu, moved aside (%s)", whole, std::strerror(error));
  }
  return text;
}

}  // namespace

size_t MetricsCollector::wholeEntriesLength(std::string_view bytes) {
  PBDataReader reader(bytes);
  size_t whole = 0;
  while (reader.hasMoreData()) {
    // Each entry must begin with the tag of field 1, length-delimited: 1 * 8 + 2 = 10. Another tag
    // ends the scan, and so does a tag cut short.
    if (reader.readVarint() != ((1u << 3) | kLengthDelimited)) break;
    reader.readLengthDelimited();
    if (reader.hasError()) break;
    // Moves on only after an entry was read to its end: a 40-byte entry followed by 7 bytes of a
    // torn one gives 40.
    whole = reader.position();
  }
  return whole;
}

// Held by shared_ptr so that the observer can keep a weak reference and find out whether the
// collector still exists.
struct MetricsCollector::State {
  uint16_t component = 0;
  std::string path;
  std::string dropped;
  std::mutex fileMutex;
  std::mutex queryMutex;
  std::map<uint32_t, QueryCallback> queries;
  // 0 means that no observer is recorded yet; guarded by queryMutex, like the queries.
  SystemNotificationCenter::Token token = 0;
  std::shared_ptr<SerialQueue> queue;

  void onQueryPosted() {
    const std::optional<uint64_t> word = SystemNotificationCenter::shared().state(kQueryNotification);
    // Checked before the cast, which would drop the high bits: 0x1000A0001 would turn into 0xA0001
    // and run the wrong callback.
    if (!word || *word > UINT32_MAX) return;
    const auto identifier = static_cast<uint32_t>(*word);
    if ((identifier >> 16) != component) return;
    QueryCallback callback;
    {
      std::lock_guard<std::mutex> lock(queryMutex);
      auto found = queries.find(identifier);
      if (found == queries.end()) return;
      // Copied, so the lock is free before the callback runs and a later registration can replace
      // the map's entry without touching this call.
      callback = found->second;
    }
    queue->async([callback, identifier] { callback(identifier); });
  }
};

StatusOr<std::unique_ptr<MetricsCollector>> MetricsCollector::open(uint16_t component,
                                                                   const std::string& cacheDirectory) {
  if (cacheDirectory.empty()) return invalidArgumentError("no cache directory for the metrics sink");
  std::string folder = cacheDirectory;
  if (folder.back() != '/') folder += '/';
  folder += "metrics";
  if (Status s = makeDirectory(folder); !s.ok()) return s;
  auto state = std::make_shared<State>();
  state->component = component;
  state->path = folder + "/submissions.pb";
  // Must come before any submission, since an entry appended behind a broken tail could not be
  // read.
  state->dropped = dropBrokenTail(state->path, state->path + ".1");
  state->queue = SerialQueue::create("plat.metrics.query");
  return std::unique_ptr<MetricsCollector>(new MetricsCollector(std::move(state)));
}

MetricsCollector::MetricsCollector(std::shared_ptr<State> state) : state_(std::move(state)) {}

MetricsCollector::~MetricsCollector() {
  SystemNotificationCenter::Token token = 0;
  {
    std::lock_guard<std::mutex> lock(state_->queryMutex);
    token = state_->token;
    state_->token = 0;
    // Emptied before the observer is removed, so a post arriving in between finds no callback.
    state_->queries.clear();
  }
  SystemNotificationCenter::shared().removeObserver(token);
}

uint16_t MetricsCollector::component() const { return state_->component; }

const std::string& MetricsCollector::sinkPath() const { return state_->path; }

const std::string& MetricsCollector::droppedFromSink() const { return state_->dropped; }

StatusOr<std::unique_ptr<MetricContainer>> MetricsCollector::newContainer(uint32_t identifier) {
  // The high 16 bits name the component: 0xA0001 >> 16 is 0xA.
  if ((identifier >> 16) != state_->component) {
    char text[64];
    std::snprintf(text, sizeof text, "metric %x is not of component %x", identifier, state_->component);
    return invalidArgumentError(text);
  }
  return std::make_unique<MetricContainer>(identifier);
}

// Builds the body first because its length has to stand before it in the entry. The low 16 bits of
// the identifier choose the message's field, so 0xA0001 goes to field 100 + 1 = 101.
std::string MetricsCollector::encodeRecord(uint32_t identifier, uint64_t milliseconds, std::string_view messageBytes) {
  std::string body;
  appendTag(body, 1, kVarint);
  appendVarint(body, identifier);
  appendTag(body, 2, kVarint);
  appendVarint(body, milliseconds);
  appendTag(body, kMessageFieldBase + (identifier & 0xFFFF), kLengthDelimited);
  appendVarint(body, messageBytes.size());
  body.append(messageBytes);
  std::string entry;
  appendTag(entry, 1, kLengthDelimited);
  appendVarint(entry, body.size());
  entry += body;
  return entry;
}

Status MetricsCollector::submit(const MetricContainer& container) {
  if (!container.hasMessage()) return failedPreconditionError("metric container holds no message");
  if ((container.identifier() >> 16) != state_->component) {
    return failedPreconditionError("metric container of another component");
  }
  // Encoded before the lock is taken, so other threads wait only for the file work.
  const std::string entry = encodeRecord(container.identifier(), container.milliseconds(), container.messageBytes());
  std::lock_guard<std::mutex> lock(state_->fileMutex);
  // Opened anew for each submission: after a rotation has renamed the file, O_CREAT starts a new
  // one here.
  const int fd = ::open(state_->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return errnoStatus(errno, "open " + state_->path);
  // Cleared so that a short write without an error can be told from a failed one below.
  errno = 0;
  // A short write (a full disk) is taken back, so the file keeps its whole
  // entries and the rotated file is not replaced by a broken one.
  const files::Appended appended = files::appendWhole(fd, entry);
  // Kept now, since fstat and close may change errno.
  const int writeError = errno;
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0;
  ::close(fd);
  if (appended != files::Appended::kWhole) {
    // A broken tail that could not be taken back (another writer appended
    // after it) is moved aside, so that the next entries do not run on from it.
    if (appended == files::Appended::kCutShort) ::rename(state_->path.c_str(), rotatedPath().c_str());
    if (writeError != 0) return errnoStatus(writeError, "write " + state_->path);
    return dataLossError("short write to " + state_->path);
  }
  // The size is taken after the append, so the entry that reaches the limit still belongs to the
  // file being rotated.
  if (sized && static_cast<uint64_t>(info.st_size) >= kRotateSize) {
    if (::rename(state_->path.c_str(), rotatedPath().c_str()) != 0) {
      return errnoStatus(errno, "rename " + state_->path);
    }
  }
  return Status();
}

Status MetricsCollector::registerQuery(uint32_t identifier, QueryCallback callback) {
  if ((identifier >> 16) != state_->component) return invalidArgumentError("query of another component");
  if (!callback) return invalidArgumentError("empty query callback");
  bool observe = false;
  {
    std::lock_guard<std::mutex> lock(state_->queryMutex);
    state_->queries[identifier] = std::move(callback);
    // Only a registration that finds no observer goes on to add one; later ones just change the
    // map.
    observe = state_->token == 0;
  }
  if (!observe) return Status();
  // A weak reference, so the observer does not keep the state alive once the collector is gone.
  std::weak_ptr<State> weak = state_;
  const SystemNotificationCenter::Token token =
      SystemNotificationCenter::shared().addObserver(kQueryNotification, [weak](const std::string&) {
        if (std::shared_ptr<State> state = weak.lock()) state->onQueryPosted();
      });
  if (token == 0) return unavailableError("cannot observe the metrics query notification");
  std::lock_guard<std::mutex> lock(state_->queryMutex);
  // Two threads may both have found no token and added an observer, as the lock was released in
  // between. The first to get here keeps its own and the other removes its own, so one post does
  // not run a callback twice.
  if (state_->token == 0) {
    state_->token = token;
  } else {
    SystemNotificationCenter::shared().removeObserver(token);
  }
  return Status();
}

uint64_t MetricsCollector::currentTimestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace plat
