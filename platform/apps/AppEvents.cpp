/*
 * Spools application events as files and hands them back in order. A post checks its input, makes
 * the spool folder, records the state when the event is a state change, writes the payload to a
 * file and then posts the name. A drain lists that folder, sorts it and takes the files out one by
 * one. Both sides meet through the file names alone, so a change to their format must keep
 * postEvent, postingStamp and drainEvents in step.
 */
#include "platform/apps/AppEvents.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/apps/AppRegistry.h"
#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::apps {
namespace {

namespace fs = std::filesystem;

std::string spoolFolder(std::string_view name) {
  return paths::runDirectory() + "/apps/spool/" + SystemNotificationCenter::fileNameFor(name);
}

// Keeps state.plist under an advisory lock so concurrent posters do not lose
// each other's entries.
Status recordState(const std::string& bundleId, int32_t state, std::optional<int32_t> pid) {
  const std::string folder = paths::runDirectory() + "/apps";
  const std::string lockPath = folder + "/state.lock";
  // The folder is its first maker's: a link or FIFO put in the lock's place
  // must not make root create or wait on a file elsewhere.
  int lock = files::openPlainFile(lockPath, O_RDWR | O_CREAT, 0600);
  if (lock < 0) return errnoStatus(errno, "cannot open " + lockPath);
  ::flock(lock, LOCK_EX);
  const std::string path = folder + "/state.plist";
  ValueRef states = plist::readFile(path);
  // With no usable table on disk an empty one is started, so the first state change needs no
  // set-up.
  if (!states || !states->is(Kind::Dictionary)) states = Value::dictionary();
  ValueRef record = Value::dictionary({{kRecordedStateKey, Value::int32(state)}});
  if (pid) record->setEntry(kRecordedProcessIdKey, Value::int32(*pid));
  // Replaces the bundle's whole record: after a state with process 77, an event without a process
  // leaves the state alone, and 77 no longer matches.
  states->setEntry(bundleId, record);
  std::vector<uint8_t> bytes;
  // The result is held rather than returned at once, so the lock is released and the descriptor
  // closed on failure too.
  Status written = plist::encode(*states, plist::Format::Binary, bytes)
                       ? files::writeAtomically(path, bytes.data(), bytes.size(), 0644)
                       : internalError("cannot encode " + path);
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return written.withContext("cannot write the application state");
}

// The time of a new spool file's name, in Unix nanoseconds: the clock's, but past every event still waiting in the
// spool, so names sort in posting order even when the clock was set back between two posts (a removal would
// otherwise be drained before the install it follows), and never below 0 (a clock before 1970).
int64_t postingStamp(const std::string& folder) {
  int64_t stamp = std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::error_code ec;
  // An error ends the loop and keeps the stamp reached so far. Listing order is irrelevant, since
  // the stamp only grows.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    int64_t waiting = 0;
    const auto [next, error] = std::from_chars(file.data(), file.data() + file.size(), waiting);
    // The number must end exactly at the twentieth character, as postEvent pads it. With the clock
    // at 400 and a file stamped 500 waiting, the stamp becomes 501; one stamped 300 changes
    // nothing. The INT64_MAX test keeps the addition from overflowing.
    if (error == std::errc() && next == file.data() + 20 && waiting >= stamp && waiting < INT64_MAX)
      stamp = waiting + 1;
  }
  return stamp;
}

}  // namespace

StatusOr<std::string> makeSpoolFolder(std::string_view name) {
  // Parents come first, each through its own call, so every level gets the same treatment; the
  // first failure ends the walk.
  for (const std::string& inside : {std::string("apps"), std::string("apps/spool"),
                                    "apps/spool/" + SystemNotificationCenter::fileNameFor(name)}) {
    if (Status s = paths::makeRunDirectory(inside); !s.ok()) return s;
  }
  return spoolFolder(name);
}

StatusOr<ValueRef> decodeEvent(const void* bytes, size_t length) {
  plist::Error decodeError;
  ValueRef d = plist::decode(bytes, length, &decodeError);
  if (!d || !d->is(Kind::Dictionary)) return invalidArgumentError("application event is not a property-list dictionary");
  return d;
}

Status postEvent(std::string_view name, const ValueRef& payload) {
  if (!payload || !payload->is(Kind::Dictionary) || !SystemNotificationCenter::isValidName(name)) {
    return invalidArgumentError("an application event needs a valid name and a dictionary");
  }
  StatusOr<std::string> made = makeSpoolFolder(name);
  if (!made.ok()) return made.status();
  const std::string& folder = *made;
  if (name == kStateChangedNotification) {
    ValueRef id = payload->entry(kDisplayIdKey);
    ValueRef state = payload->entry(kStateKey);
    int32_t raw = 0;
    // A state change lacking either value skips the record but is still spooled and posted.
    if (id && id->is(Kind::String) && state && state->is(Kind::Number) && state->numberAs(raw)) {
      ValueRef pid = payload->entry(kProcessIdKey);
      int32_t pidValue = 0;
      std::optional<int32_t> process;
      if (pid && pid->is(Kind::Number) && pid->numberAs(pidValue)) process = pidValue;
      // Recorded before the event is spooled, so a consumer woken by the notification can already
      // look the state up. A failure here stops the event.
      if (Status recorded = recordState(id->str(), raw, process); !recorded.ok()) return recorded;
    }
  }
  std::vector<uint8_t> bytes;
  if (!plist::encode(*payload, plist::Format::Binary, bytes)) return invalidArgumentError("cannot encode the event payload");
  static std::atomic<unsigned> counter{0};
  const int64_t now = postingStamp(folder);
  char file[96];
  // Zero padding makes text order equal number order: 400 would otherwise sort after 1000. The
  // process id and the counter keep names apart when two posters arrive at the same stamp.
  std::snprintf(file, sizeof(file), "/%020lld-%d-%u.plist", static_cast<long long>(now), static_cast<int>(::getpid()),
                counter.fetch_add(1));
  if (Status written = files::writeAtomically(folder + file, bytes.data(), bytes.size(), 0644); !written.ok()) {
    return written.withContext("cannot write the event");
  }
  // The file stays in the spool when the post fails, and the next drain of this name delivers it.
  if (!SystemNotificationCenter::shared().post(name)) return unavailableError("cannot post " + std::string(name));
  return Status();
}

size_t drainEvents(std::string_view name, const std::function<void(const ValueRef&)>& onEvent,
                   const std::function<void(const std::string&)>& onError) {
  const std::string folder = spoolFolder(name);
  std::vector<fs::path> files;
  std::error_code ec;
  // The names are collected before any file is touched, so events spooled after this listing wait
  // for the next drain. A missing folder yields no files and a count of 0.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Temporary files of a write in progress start with "."; leave them.
    const std::string file = it->path().filename().string();
    if (file.empty() || file[0] == '.' || it->path().extension() != ".plist") continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  size_t delivered = 0;
  for (const fs::path& path : files) {
    StatusOr<std::vector<uint8_t>> read = plat::files::readAll(path.string());
    std::error_code removeError;
    // Removed whether or not the read worked, and before the handler runs, so a bad file does not
    // come back at each drain.
    fs::remove(path, removeError);
    if (!read.ok()) {
      // A file that vanished between listing and reading is passed over silently.
      if (read.status().code() != StatusCode::kNotFound && onError) onError("cannot read " + read.status().message());
      continue;
    }
    const std::vector<uint8_t>& bytes = *read;
    StatusOr<ValueRef> payload = decodeEvent(bytes.data(), bytes.size());
    if (!payload.ok()) {
      if (onError) onError(payload.status().message() + ": " + path.string());
      continue;
    }
    ++delivered;
    if (onEvent) onEvent(*payload);
  }
  return delivered;
}

}  // namespace plat::apps
