#include "platform/hid/IioBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace plat::hid {
namespace {

constexpr double kStandardGravity = 9.80665;

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, out, '\0');
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return true;
}

bool readNumber(const std::string& path, double& out) {
  std::string text;
  if (!readText(path, text)) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

struct Kind {
  const char* channel;  // the scan element stem
  const char* name;
  int32_t eventType;
  int32_t page;
  int32_t usage;
  double unit;
  unsigned axes;
};

const Kind kKinds[] = {
    {"accel", "accelerometer", 13, 0xFF00, 3, -1.0 / kStandardGravity, 3},
    {"anglvel", "gyro", 20, 0xFF00, 9, 1.0, 3},
    {"magn", "magnetometer", 21, 0xFF00, 10, 100.0, 3},
    {"pressure", "pressure", 31, 0x20, 0x31, 1.0, 1},
};

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string axisStem(const Kind& k, unsigned axis) {
  static const char* const names[] = {"_x", "_y", "_z"};
  return std::string("in_") + k.channel + (k.axes == 1 ? "" : names[axis]);
}

}  // namespace

StatusOr<std::unique_ptr<IioBackend>> IioBackend::open() {
  const std::string folder = paths::map("/sys/bus/iio/devices");
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errnoStatus(errno, "IIO devices \"" + folder + "\"");
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("iio:device", 0) == 0 && name.find('/') == std::string::npos) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());

  std::unique_ptr<IioBackend> out(new IioBackend());
  for (const std::string& name : names) {
    const std::string sysfs = folder + "/" + name;
    const std::string scan = sysfs + "/scan_elements/";
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
      if (!kind && exists(scan + axisStem(k, 0) + "_type")) kind = &k;
    auto problem = [&](const std::string& why) {
      out->problems_.push_back(Status(StatusCode::kInvalidArgument, name + ": " + why));
    };
    if (!kind) {
      problem("no motion sensor channels");
      continue;
    }
    // Enable the axes (and keep whatever else the device has enabled: the
    // record layout follows every enabled element).
    for (unsigned a = 0; a < kind->axes; ++a) writeText(scan + axisStem(*kind, a) + "_en", "1");
    std::vector<IioScanDecoder::Channel> channels;
    std::vector<std::pair<unsigned, std::string>> indexed;  // (scan index, stem)
    bool usable = true;
    DIR* elements = ::opendir(scan.c_str());
    if (!elements) {
      problem("no scan elements");
      continue;
    }
    while (dirent* e = ::readdir(elements)) {
      std::string file = e->d_name;
      if (file.size() < 4 || file.compare(file.size() - 3, 3, "_en") != 0) continue;
      const std::string stem = file.substr(0, file.size() - 3);
      double enabled = 0;
      if (!readNumber(scan + file, enabled) || enabled == 0) continue;
      double index = -1;
      std::string typeText;
      if (!readNumber(scan + stem + "_index", index) || index < 0 || index > 4096 ||
          !readText(scan + stem + "_type", typeText)) {
        usable = false;
        continue;
      }
      auto type = IioScanDecoder::parseType(typeText);
      if (!type.ok()) {
        problem(stem + ": " + type.status().message());
        usable = false;
        continue;
      }
      channels.push_back({static_cast<unsigned>(index), *type});
      indexed.emplace_back(static_cast<unsigned>(index), stem);
    }
    ::closedir(elements);
    std::sort(indexed.begin(), indexed.end());
    Device d;
    d.sysfs = sysfs;
    d.node = paths::map("/dev/" + name);
    d.eventType = kind->eventType;
    d.unit = kind->unit;
    d.axes = kind->axes;
    for (unsigned a = 0; a < kind->axes && usable; ++a) {
      auto it = std::find_if(indexed.begin(), indexed.end(), [&](const auto& p) { return p.second == axisStem(*kind, a); });
      if (it == indexed.end()) usable = false;
      else d.valueSlots.push_back(static_cast<size_t>(it - indexed.begin()));
    }
    d.decoder = std::make_unique<IioScanDecoder>(std::move(channels));
    if (!usable || d.decoder->recordSize() == 0) {
      problem("its scan elements cannot be read");
      continue;
    }
    const std::string base = std::string("in_") + kind->channel;
    if (!readNumber(sysfs + "/" + base + "_scale", d.scale)) readNumber(sysfs + "/" + axisStem(*kind, 0) + "_scale", d.scale);
    readNumber(sysfs + "/" + base + "_offset", d.offset);

    ValueRef properties = Value::dictionary();
    properties->setEntry("PrimaryUsagePage", Value::int32(kind->page));
    properties->setEntry("PrimaryUsage", Value::int32(kind->usage));
    const uint64_t id = out->registry_.add({0, kind->name, "EVHIDEventService", {}, properties});
    out->services_.push_back(std::make_shared<ServiceClient>(id, properties));
    out->devices_.push_back(std::move(d));
  }
  for (size_t i = 0; i < out->services_.size(); ++i) {
    IioBackend* self = out.get();
    out->services_[i]->setChangeHandler([self, i](const std::string& key) {
      if (key == "ReportInterval") self->intervalChanged(i);
    });
  }
  return out;
}

IioBackend::~IioBackend() {
  for (auto& s : services_) s->setChangeHandler(nullptr);
  stop();
}

void IioBackend::start(RunLoop& loop, Sink sink) {
  if (loop_) return;
  loop_ = &loop;
  sink_ = std::move(sink);
  for (size_t i = 0; i < devices_.size(); ++i) {
    Device& d = devices_[i];
    struct stat st {};
    if (::stat(d.node.c_str(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      problems_.push_back(Status(StatusCode::kNotFound, d.node + ": no device buffer"));
      continue;
    }
    // A FIFO is opened for writing too, so that a writer going away reads as
    // no data rather than an end of file on every wake.
    d.fd = ::open(d.node.c_str(), (S_ISFIFO(st.st_mode) ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) {
      problems_.push_back(errnoStatus(errno, d.node));
      continue;
    }
    d.watch = RunLoopFdWatch::create(d.fd, RunLoopFdWatch::kRead, [this, i] { drain(i); });
    if (!loop.addFdWatch(d.watch)) d.watch.reset();
  }
}

void IioBackend::stop() {
  for (Device& d : devices_) {
    if (d.watch) {
      d.watch->invalidate();
      if (loop_) loop_->removeFdWatch(d.watch);
      d.watch.reset();
    }
    if (d.fd >= 0) ::close(d.fd);
    d.fd = -1;
  }
  loop_ = nullptr;
  sink_ = nullptr;
}

void IioBackend::intervalChanged(size_t index) {
  Device& d = devices_[index];
  int32_t us = 0;
  ValueRef v = services_[index]->copyProperty("ReportInterval");
  if (!v || !v->numberAs(us) || us < 0) us = 0;
  if (d.intervalUs <= 0 && us > 0 && d.fd >= 0) {
    // What the device buffered while off is not delivered.
    uint8_t buffer[4096];
    while (::read(d.fd, buffer, sizeof buffer) > 0) {
    }
    d.pending.clear();
  }
  d.intervalUs = us;
  if (us > 0) {
    std::ostringstream hz;
    hz << 1e6 / us;
    writeText(d.sysfs + "/sampling_frequency", hz.str());
  }
  writeText(d.sysfs + "/buffer/enable", us > 0 ? "1" : "0");
}

void IioBackend::drain(size_t index) {
  Device& d = devices_[index];
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
    if (n > 0) {
      d.pending.insert(d.pending.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) {
      // An end or a lasting error would wake the watch again at once: the
      // device stops.
      problems_.push_back(n == 0 ? Status(StatusCode::kUnavailable, d.node + ": the buffer ended")
                                 : errnoStatus(errno, d.node));
      d.watch->invalidate();
      loop_->removeFdWatch(d.watch);
    }
    break;
  }
  const size_t size = d.decoder->recordSize();
  size_t used = 0;
  for (; !d.failed && d.pending.size() - used >= size; used += size) {
    Status s = d.decoder->decode(d.pending.data() + used, size, d.values);
    if (!s.ok()) {
      problems_.push_back(s.withContext(d.node));
      d.failed = true;
      break;
    }
    if (d.intervalUs <= 0 || !sink_) continue;
    event_.type = d.eventType;
    event_.timestamp = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    event_.fields = {};
    for (unsigned a = 0; a < d.axes; ++a)
      event_.fields[a] = (static_cast<double>(d.values[d.valueSlots[a]]) + d.offset) * d.scale * d.unit;
    sink_(index, event_);
  }
  if (d.failed) d.pending.clear();
  else d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace plat::hid
