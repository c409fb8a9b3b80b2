/*
 * Turns WAV files into ids with a duration and simulates playing them against one process-wide
 * Facility. A play is counted at once, then a delayed task on the main queue runs the sound's
 * completion callback and counts the completion. One mutex guards the shared maps, and the
 * condition variable lets removeCompletion wait for a callback that is still running.
 */
#include "platform/sound/Sound.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"

namespace plat::sound {
namespace {

struct Facility {
  std::mutex mutex;
  std::condition_variable changed;
  // Starts at 1 because 0 is kNoSound.
  SoundId nextId = 1;
  std::map<SoundId, double> durations;  // sounds made from files
  std::map<SoundId, Completion> completions;
  std::map<SoundId, size_t> plays;
  std::map<SoundId, size_t> completed;
  SoundId running = kNoSound;  // the sound whose callback runs now

  // On the main thread, when a play has lasted its duration.
  void complete(SoundId id) {
    std::unique_lock lock(mutex);
    auto it = completions.find(id);
    if (it != completions.end()) {
      // Copied so that the lock can be dropped for the call: the callback may then use this API
      // without deadlock, and replacing or erasing its map entry does not destroy the function
      // while it runs.
      Completion callback = it->second;
      running = id;
      lock.unlock();
      callback(id);
      lock.lock();
      running = kNoSound;
    }
    // Counted after the callback, so a reader of the count sees its effects.
    ++completed[id];
    changed.notify_all();
  }
};

Facility& facility() {
  static Facility* f = new Facility;  // never destroyed: main-queue tasks may run during exit
  return *f;
}

// Assembles the value byte by byte, so p needs no alignment and host byte order does not matter.
// The caller must ensure four readable bytes: 40 1F 00 00 gives 8000.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Walks the chunks until both a byte rate and a data length are known, in either order. With 400
// data bytes at 8000 bytes per second the result is 0.05.
std::optional<double> wavDuration(const uint8_t* bytes, size_t length) {
  if (!bytes || length < 12) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(bytes), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<const char*>(bytes) + 8, 4) != "WAVE")
    return std::nullopt;
  std::optional<uint32_t> byteRate;
  std::optional<uint64_t> dataLength;
  size_t offset = 12;
  while (length - offset >= 8) {
    std::string_view chunkId(reinterpret_cast<const char*>(bytes) + offset, 4);
    uint64_t chunkLength = le32(bytes + offset + 4);
    offset += 8;
    uint64_t available = length - offset;
    if (chunkId == "fmt ") {
      if (chunkLength < 16 || available < 16) return std::nullopt;
      byteRate = le32(bytes + offset + 8);
    } else if (chunkId == "data") {
      // A stream cut short plays what is there.
      dataLength = chunkLength < available ? chunkLength : available;
    }
    if (byteRate && dataLength) break;
    uint64_t advance = chunkLength + (chunkLength & 1);  // chunks are padded to even lengths
    // Leaving here keeps offset below length; otherwise the unsigned subtraction in the loop
    // condition could wrap. A 3-byte chunk advances by 4.
    if (advance >= available) break;
    offset += static_cast<size_t>(advance);
  }
  if (!byteRate || *byteRate == 0 || !dataLength) return std::nullopt;
  return static_cast<double>(*dataLength) / static_cast<double>(*byteRate);
}

SoundId createSystemSoundFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  auto read = files::readAll(path);
  if (!read.ok()) return kNoSound;
  bytes = std::move(*read);
  std::optional<double> seconds = wavDuration(bytes.data(), bytes.size());
  if (!seconds) return kNoSound;
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  SoundId id = f.nextId++;
  f.durations[id] = *seconds;
  return id;
}

void disposeSystemSound(SoundId id) {
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  f.durations.erase(id);
}

void addCompletion(SoundId id, Completion completion) {
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  f.completions[id] = std::move(completion);
}

void removeCompletion(SoundId id) {
  Facility& f = facility();
  std::unique_lock lock(f.mutex);
  // Erased before the wait, so a completion task that takes the lock later finds no callback to
  // start.
  f.completions.erase(id);
  // Callbacks run on the main thread: there, none can be running but the caller.
  if (SerialQueue::main()->isCurrent()) return;
  f.changed.wait(lock, [&] { return f.running != id; });
}

// The duration is looked up once, at the start, so disposing of the sound during a play does not
// change its delay. An id without a stored duration keeps 0 seconds and still goes through the
// main queue.
void playSystemSound(SoundId id) {
  if (id == kNoSound) return;
  Facility& f = facility();
  double seconds = 0;
  {
    std::lock_guard lock(f.mutex);
    ++f.plays[id];
    auto it = f.durations.find(id);
    if (it != f.durations.end()) seconds = it->second;
  }
  auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  SerialQueue::main()->after(delay, [id] { facility().complete(id); });
}

size_t playCount(SoundId id) {
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  auto it = f.plays.find(id);
  return it == f.plays.end() ? 0 : it->second;
}

size_t completionCount(SoundId id) {
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  auto it = f.completed.find(id);
  return it == f.completed.end() ? 0 : it->second;
}

std::optional<double> duration(SoundId id) {
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  auto it = f.durations.find(id);
  if (it == f.durations.end()) return std::nullopt;
  return it->second;
}

}  // namespace plat::sound
