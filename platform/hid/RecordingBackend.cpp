/*
 * Plays a recorded sensor profile and its sample file back as live sensor services. load() reads
 * and checks both files, builds one service and one track per sensor under the same index, and
 * gives each sample an absolute stamp. After start(), a single timer is set for the earliest
 * sample due on any track; fire() delivers what is due and sets it again. A service's
 * "ReportInterval" switches its track on, off or to another rate. mutex_ guards the timer, the
 * sink and the tracks' playback state.
 */
#include "platform/hid/RecordingBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/clock/Clock.h"
#include "platform/hid/SensorProfile.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"

namespace plat::hid {
namespace {

constexpr size_t kMaxProfileBytes = 4u << 20;
// Both limits count bytes after decompression, so a small compressed file cannot grow past them in
// memory.
constexpr size_t kMaxSampleBytes = 512u << 20;

Status refused(const std::string& path, const std::string& why) {
  return Status(StatusCode::kPermissionDenied, "sensor recording \"" + path + "\" refused: " + why);
}

// An empty result means the path could not be resolved. realpath() allocates the buffer when given
// null, so it is freed here.
std::string realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// A file the recording may be read from: inside `root` once every link is
// resolved, a plain file owned by root or by us, and neither it nor its
// folder writable by others.
StatusOr<std::string> trusted(const std::string& path, const std::string& root) {
  const std::string real = realPath(path);
  if (real.empty()) return errnoStatus(errno, "sensor recording \"" + path + "\"");
  // The slash is part of the comparison, so with root "/a/b" the path "/a/bc/file" is refused. An
  // empty root, one that did not resolve, refuses everything.
  if (root.empty() || real.compare(0, root.size() + 1, root + "/") != 0) return refused(path, "outside the root");
  const uid_t self = ::geteuid();
  for (const std::string& p : {real, real.substr(0, real.rfind('/'))}) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return errnoStatus(errno, "sensor recording \"" + p + "\"");
    if (st.st_uid != 0 && st.st_uid != self) return refused(p, "owned by uid " + std::to_string(st.st_uid));
    if ((st.st_mode & S_IWOTH) != 0) return refused(p, "writable by others");
    if (p == real && !S_ISREG(st.st_mode)) return refused(p, "not a plain file");
  }
  return real;
}

StatusOr<std::string> readAll(const std::string& path, size_t limit) {
  // gzread reads plain files unchanged, so one path serves both.
  gzFile f = ::gzopen(path.c_str(), "rb");
  if (!f) return errnoStatus(errno, "cannot open \"" + path + "\"");
  std::string out;
  char buffer[65536];
  for (;;) {
    const int n = ::gzread(f, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      // Copied into a string before gzclose(), which ends the life of zlib's own message.
      std::string why = ::gzerror(f, &code);
      ::gzclose(f);
      return Status(StatusCode::kDataLoss, "\"" + path + "\": " + why);
    }
    if (n == 0) break;
    // Tested before appending, so out never exceeds the limit.
    if (out.size() + static_cast<size_t>(n) > limit) {
      ::gzclose(f);
      return Status(StatusCode::kResourceExhausted, "\"" + path + "\" is larger than " + std::to_string(limit));
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::gzclose(f);
  return out;
}

// These names are also what load() compares a profile's sensor names with to choose a track's
// kind.
const char* kindName(SampleLineReader::Kind kind) {
  switch (kind) {
    case SampleLineReader::Kind::kAccelerometer: return "accelerometer";
    case SampleLineReader::Kind::kGyro: return "gyro";
    case SampleLineReader::Kind::kMagnetometer: return "magnetometer";
    case SampleLineReader::Kind::kPressure: return "pressure";
  }
  return "";
}

}  // namespace

StatusOr<std::unique_ptr<RecordingBackend>> RecordingBackend::load(const std::string& platformPath) {
  if (platformPath.empty()) return Status(StatusCode::kInvalidArgument, "no sensor recording named");
  // Checks the path as it was given; trusted() checks the place again once links are resolved.
  if (!paths::staysUnderRoot(platformPath)) return refused(platformPath, "it climbs out of the root");
  const std::string root = realPath(paths::root());
  StatusOr<std::string> profilePath = trusted(paths::map(platformPath), root);
  if (!profilePath.ok()) return profilePath.status();
  StatusOr<std::string> bytes = readAll(*profilePath, kMaxProfileBytes);
  if (!bytes.ok()) return bytes.status();
  StatusOr<SensorProfile> profile = SensorProfile::parse(bytes->data(), bytes->size());
  if (!profile.ok()) return profile.status().withContext(platformPath);

  const std::string folder = profilePath->substr(0, profilePath->rfind('/'));
  // The file name comes from the profile and may contain ".." or name a link, so it passes the
  // same checks as the profile itself.
  StatusOr<std::string> samplesPath = trusted(folder + "/" + profile->samplesFile, root);
  if (!samplesPath.ok()) return samplesPath.status();
  StatusOr<std::string> text = readAll(*samplesPath, kMaxSampleBytes);
  if (!text.ok()) return text.status();

  std::unique_ptr<RecordingBackend> out(new RecordingBackend());
  out->problems_ = std::move(profile->problems);
  std::vector<SampleLineReader::Sample> samples = SampleLineReader::parseAll(*text, &out->problems_);

  for (const SensorProfile::RegistryEntry& r : profile->registry)
    out->registry_.add({0, r.name, r.className, {}, r.properties});
  for (const SensorProfile::Sensor& s : profile->sensors) {
    ValueRef properties = Value::dictionary();
    if (const Registry::Entry* own = out->registry_.findByName(s.name))
      for (const auto& [key, value] : own->properties->entries()) properties->setEntry(key, value->deepCopy());
    // Set after the registry entry's properties are copied, so the usage listed for the sensor
    // wins over a copied one.
    properties->setEntry("PrimaryUsagePage", Value::int32(s.usagePage));
    properties->setEntry("PrimaryUsage", Value::int32(s.usage));
    const uint64_t id = out->registry_.add({0, s.name, "EVHIDEventService", {}, properties});
    out->services_.push_back(std::make_shared<ServiceClient>(id, properties));
    Track track;
    track.eventType = s.eventType;
    for (SampleLineReader::Kind k : {SampleLineReader::Kind::kAccelerometer, SampleLineReader::Kind::kGyro,
                                     SampleLineReader::Kind::kMagnetometer, SampleLineReader::Kind::kPressure})
      if (s.name == kindName(k)) track.kind = k;
    out->tracks_.push_back(std::move(track));
  }

  size_t orphans[4] = {0, 0, 0, 0};
  for (const SampleLineReader::Sample& s : samples) {
    // The first track of the kind takes the sample; samples with no track are counted per kind, to
    // report one problem for each kind and not one per sample.
    auto t = std::find_if(out->tracks_.begin(), out->tracks_.end(), [&](const Track& k) { return k.kind == s.kind; });
    if (t == out->tracks_.end()) {
      ++orphans[static_cast<int>(s.kind)];
      continue;
    }
    t->samples.push_back(s);
  }
  for (int k = 0; k < 4; ++k)
    if (orphans[k] > 0)
      out->problems_.push_back(Status(StatusCode::kInvalidArgument,
                                      std::to_string(orphans[k]) + " samples of " +
                                          kindName(static_cast<SampleLineReader::Kind>(k)) +
                                          ", which the profile does not list, skipped"));

  // Playback time runs from here, not from start(): a sample at offset 2 s is due two seconds
  // after loading.
  out->start_ = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  for (Track& t : out->tracks_) {
    // Playback and the binary search in nextDueLocked() need ascending stamps. A stable sort keeps
    // samples with equal offsets in file order.
    std::stable_sort(t.samples.begin(), t.samples.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    t.stamps.reserve(t.samples.size());
    for (const auto& s : t.samples) {
      // Offsets are seconds: 0.0125 becomes 12,500 µs, then 12,500,000 ns. The cap keeps the
      // product at about 1e18, which fits 64 bits.
      const double us = std::min(std::round(s.offset * 1e6), 1e15);  // some 30 years
      t.stamps.push_back(out->start_ + static_cast<uint64_t>(us) * 1000u);
    }
  }
  for (size_t i = 0; i < out->services_.size(); ++i) {
    RecordingBackend* self = out.get();
    out->services_[i]->setChangeHandler([self, i](const std::string& key) {
      if (key == "ReportInterval") self->intervalChanged(i);
    });
  }
  return out;
}

RecordingBackend::~RecordingBackend() {
  // Services are shared and may outlive the backend, while their handlers hold a plain pointer to
  // it.
  for (auto& s : services_) s->setChangeHandler(nullptr);
  stop();
}

void RecordingBackend::start(RunLoop& loop, Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second start() while running changes nothing; the first loop and sink stay.
  if (loop_) return;
  loop_ = &loop;
  sink_ = std::move(sink);
  timer_ = RunLoopTimer::create(RunLoopTimer::kNever, 0, [this](RunLoopTimer&) { fire(); });
  loop.addTimer(timer_);
  // An interval may have been set before start(), when there was no timer to arm.
  armLocked(static_cast<uint64_t>(Clock::now().time_since_epoch().count()));
}

void RecordingBackend::stop() {
  std::shared_ptr<RunLoopTimer> timer;
  RunLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock and invalidated after it is released. A second stop() finds no
    // timer and does nothing; loop is set whenever timer is, since start() sets both under one
    // lock.
    timer = std::move(timer_);
    loop = loop_;
    loop_ = nullptr;
    sink_ = nullptr;
  }
  if (timer) {
    timer->invalidate();
    loop->removeTimer(timer);
  }
}

void RecordingBackend::intervalChanged(size_t index) {
  int32_t us = 0;
  ValueRef v = services_[index]->copyProperty("ReportInterval");
  // A missing, non-numeric or negative interval counts as 0, which turns the sensor off.
  if (!v || !v->numberAs(us) || us < 0) us = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  Track& t = tracks_[index];
  const uint64_t now = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  // Nothing is delivered for the time the sensor was off.
  if (t.intervalNs == 0)
    while (t.next < t.stamps.size() && t.stamps[t.next] < now) ++t.next;
  t.intervalNs = static_cast<uint64_t>(us) * 1000u;
  armLocked(now);
}

// Stamp of the sample to deliver next, or UINT64_MAX when the track is off or finished. With
// samples every 10 ms, an interval of 25 ms and the last delivery at 100 ms, the search for 125
// finds 130. The rule must match the skip test in fire(), or the timer would wake at the wrong
// samples. The caller holds mutex_.
uint64_t RecordingBackend::nextDueLocked(size_t index) const {
  const Track& t = tracks_[index];
  if (t.intervalNs == 0 || t.next >= t.stamps.size()) return UINT64_MAX;
  if (!t.delivered) return t.stamps[t.next];
  auto it = std::lower_bound(t.stamps.begin() + static_cast<std::ptrdiff_t>(t.next), t.stamps.end(),
                             t.lastStamp + t.intervalNs);
  return it == t.stamps.end() ? UINT64_MAX : *it;
}

void RecordingBackend::armLocked(uint64_t now) {
  // Without a timer playback is not running; start() arms it later.
  if (!timer_) return;
  uint64_t due = UINT64_MAX;
  for (size_t i = 0; i < tracks_.size(); ++i) due = std::min(due, nextDueLocked(i));
  if (due == UINT64_MAX) {
    timer_->setNextFireDate(RunLoopTimer::kNever);
    return;
  }
  // Whole microseconds, rounded up: the timer never fires before the stamp.
  const uint64_t waitUs = due > now ? (due - now + 999u) / 1000u : 0;
  // A wait of 1,500 ns becomes (1500 + 999) / 1000 = 2 µs. A stamp already past gives 0, so the
  // timer is due at once.
  timer_->setNextFireDate(Clock::referenceNow() + static_cast<double>(waitUs) * 1e-6);
}

void RecordingBackend::fire() {
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loop_) return;
    const uint64_t now = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    due_.clear();
    for (size_t i = 0; i < tracks_.size(); ++i) {
      Track& t = tracks_[i];
      // Moves past each sample up to now, delivered or not. If the timer ran late, several samples
      // of one track can be collected in a single pass.
      for (; t.next < t.stamps.size() && t.stamps[t.next] <= now; ++t.next) {
        const uint64_t stamp = t.stamps[t.next];
        if (t.intervalNs == 0 || (t.delivered && stamp < t.lastStamp + t.intervalNs)) continue;
        t.delivered = true;
        t.lastStamp = stamp;
        due_.emplace_back(i, t.next);
      }
    }
    // Armed before delivery, so an interval the sink sets afterwards arms the timer again with the
    // newer value.
    armLocked(now);
    // A copy, so that stop() called from within the sink does not destroy the function being run.
    sink = sink_;
  }
  // Delivered outside the lock: a sink may set properties (a new interval).
  for (const auto& [track, sample] : due_) {
    const Track& t = tracks_[track];
    const SampleLineReader::Sample& s = t.samples[sample];
    event_.type = t.eventType;
    event_.timestamp = t.stamps[sample];
    // event_ is reused, so a pressure event would otherwise carry y and z of an earlier motion
    // event.
    event_.fields = {};
    if (s.kind == SampleLineReader::Kind::kPressure) {
      event_.fields[0] = s.pressure;
      ValueRef temperature = Value::dictionary();
      temperature->setEntry("PRESSURE_TEMP", Value::int32(static_cast<int32_t>(std::lround(s.temperature * 100))));
      // Updated before the sink is called, so a sink that reads the property gets the temperature
      // of this same sample. It is stored times 100 and rounded: 23.456 becomes 2346.
      services_[track]->updateProperty("ZarvoVoltageDictionary", temperature);
    } else {
      event_.fields[0] = s.x;
      event_.fields[1] = s.y;
      event_.fields[2] = s.z;
      if (s.kind == SampleLineReader::Kind::kGyro) event_.fields[4] = s.flags;
    }
    if (sink) sink(track, event_);
  }
}

}  // namespace plat::hid
