/*
 * Reads battery state from the attribute files under the power-supply folder and reports changes
 * to it through the main run loop. Lookups keep nothing between calls: each lists the folder or
 * opens the files again, and a missing or malformed attribute simply counts as absent. A Watch
 * combines two sources, inotify for ordinary files and kernel uevents for sysfs, and works with
 * either one alone. Its callback carries no data, so the receiver has to read the properties
 * again.
 */
#include "platform/powersupply/PowerSupply.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace plat {
namespace {

// The first line of a small attribute file, without its line end; nullopt
// when it cannot be read. Attribute files are tiny: read at most 4 KiB.
std::optional<std::string> readAttribute(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  // A file shorter than the buffer sets the end and fail bits, which is the normal case here, so
  // only the bad bit counts as a read error.
  if (in.bad()) return std::nullopt;
  return PowerSupply::firstLine(text);
}

std::optional<int64_t> readInteger(const std::string& path) {
  std::optional<std::string> text = readAttribute(path);
  if (!text) return std::nullopt;
  return PowerSupply::parseInteger(*text);
}

std::vector<std::string> supplyNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  closedir(dir);
  // readdir promises no order; sorting gives callers a stable one.
  std::sort(names.begin(), names.end());
  return names;
}

bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

// Cuts at the first CR or LF and then drops trailing blanks, so "Full \n" gives "Full". Leading
// blanks stay, which makes parseInteger reject such text.
std::string PowerSupply::firstLine(std::string_view bytes) {
  const size_t end = bytes.find_first_of("\r\n");
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t')) bytes.remove_suffix(1);
  return std::string(bytes);
}

std::optional<int64_t> PowerSupply::parseInteger(std::string_view bytes) {
  const std::string text = firstLine(bytes);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be consumed: "85" parses, while "85%" stops short of the end and gives
  // none. A value beyond 64 bits fails through the error code.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string PowerSupply::folder() { return paths::map("/sys/class/power_supply"); }

std::vector<std::string> PowerSupply::batteries() {
  const std::string base = folder();
  std::vector<std::string> result;
  for (const std::string& name : supplyNames(base)) {
    std::optional<std::string> type = readAttribute(base + "/" + name + "/type");
    if (type && *type == "Battery") result.push_back(name);
  }
  return result;
}

// Gives none only for an unusable name or a folder that cannot be opened. Attributes that cannot
// be read just leave their keys out, so callers must expect a dictionary with little more than the
// name.
std::optional<ValueRef> PowerSupply::copyProperties(const std::string& battery) {
  // The name must be a single path component, so that the joined path stays directly below the
  // supply folder.
  if (battery.empty() || battery.find('/') != std::string::npos || battery == "." || battery == "..") {
    return std::nullopt;
  }
  const std::string base = folder();
  const std::string dir = base + "/" + battery;
  DIR* probe = opendir(dir.c_str());
  if (probe == nullptr) return std::nullopt;
  closedir(probe);

  ValueRef properties = Value::dictionary();
  properties->setEntry("Name", Value::string(battery));

  std::optional<int64_t> current;
  std::optional<int64_t> maximum;
  // A percentage is preferred and paired with a maximum of 100. Failing that, a charge pair and
  // then an energy pair is taken as it stands: 2500000 of 5000000 is reported in those numbers,
  // not as 50 of 100. A pair with one half missing is passed over.
  if (auto capacity = readInteger(dir + "/capacity")) {
    current = *capacity;
    maximum = 100;
  } else if (auto now = readInteger(dir + "/charge_now"), full = readInteger(dir + "/charge_full"); now && full) {
    current = now;
    maximum = full;
  } else if (auto enow = readInteger(dir + "/energy_now"), efull = readInteger(dir + "/energy_full"); enow && efull) {
    current = enow;
    maximum = efull;
  }
  // Both keys are set or neither is, so a reader never finds a level without its scale. A full
  // value of 3000000000 exceeds 32 bits and drops both.
  if (current && maximum && fitsInt32(*current) && fitsInt32(*maximum)) {
    properties->setEntry("CurrentCapacity", Value::int32(static_cast<int32_t>(*current)));
    properties->setEntry("MaxCapacity", Value::int32(static_cast<int32_t>(*maximum)));
  }

  std::optional<std::string> status = readAttribute(dir + "/status");
  // Text that is not UTF-8 is kept out of the dictionary, but the comparisons further down still
  // use it.
  if (status && Value::isValidUtf8(*status)) properties->setEntry("Status", Value::string(*status));

  bool sawExternal = false;
  bool external = false;
  for (const std::string& name : supplyNames(base)) {
    if (name == battery) continue;
    std::optional<std::string> type = readAttribute(base + "/" + name + "/type");
    if (!type || *type == "Battery") continue;
    std::optional<int64_t> online = readInteger(base + "/" + name + "/online");
    if (!online) continue;
    sawExternal = true;
    // One supply that is online is enough; a later one reading 0 does not undo it.
    if (*online == 1) external = true;
  }
  // Readings from the other supplies win over the battery's own status. Without them the status
  // decides, so "Discharging" gives false, and with neither the key is left out.
  if (sawExternal) {
    properties->setEntry("ExternalConnected", Value::boolean(external));
  } else if (status) {
    properties->setEntry("ExternalConnected",
                         Value::boolean(*status == "Charging" || *status == "Full" || *status == "Not charging"));
  }
  if (status) properties->setEntry("FullyCharged", Value::boolean(*status == "Full"));
  return properties;
}

std::unique_ptr<PowerSupply::Watch> PowerSupply::Watch::create(std::function<void()> callback) {
  std::unique_ptr<Watch> watch(new Watch());
  watch->callback_ = std::move(callback);
  watch->folder_ = folder();

  // Non-blocking mode is required: onInotify reads until the queue is empty, and a blocking read
  // would stall the main loop there.
  watch->inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->inotifyFd_ >= 0) watch->rewatchTree();

  // Kernel power-supply events, for a real tree (sysfs files give no inotify
  // events). Not fatal when refused.
  watch->ueventFd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (watch->ueventFd_ >= 0) {
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Multicast group 1 carries the events sent by the kernel itself.
    local.nl_groups = 1;
    if (bind(watch->ueventFd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      close(watch->ueventFd_);
      watch->ueventFd_ = -1;
    }
  }
  if (watch->inotifyFd_ < 0 && watch->ueventFd_ < 0) return nullptr;

  // A descriptor the main loop cannot wait on (out of descriptors for its
  // copy) would never call back: it is closed, as one that could not be made.
  auto attach = [](int& fd, std::shared_ptr<RunLoopFdWatch>& slot, std::function<void()> onReadable) {
    if (fd < 0) return;
    slot = RunLoopFdWatch::create(fd, RunLoopFdWatch::kRead, std::move(onReadable));
    if (RunLoop::main().addFdWatch(slot)) return;
    slot.reset();
    close(fd);
    fd = -1;
  };
  // The callbacks hold a plain pointer to the Watch, so its destructor has to detach them from the
  // loop.
  Watch* self = watch.get();
  attach(watch->inotifyFd_, watch->inotifyWatch_, [self] { self->onInotify(); });
  attach(watch->ueventFd_, watch->ueventWatch_, [self] { self->onUevent(); });
  // Checked again because attach may have closed a descriptor that was opened successfully.
  if (watch->inotifyFd_ < 0 && watch->ueventFd_ < 0) return nullptr;
  return watch;
}

PowerSupply::Watch::~Watch() {
  // The loop lets go of the descriptors before they are closed; a closed number can be reused by
  // an unrelated open while the loop still waits on it.
  for (auto* w : {&inotifyWatch_, &ueventWatch_}) {
    if (*w) {
      (*w)->invalidate();
      RunLoop::main().removeFdWatch(*w);
      w->reset();
    }
  }
  if (inotifyFd_ >= 0) close(inotifyFd_);
  if (ueventFd_ >= 0) close(ueventFd_);
}

void PowerSupply::Watch::rewatchTree() {
  constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MODIFY;
  inotify_add_watch(inotifyFd_, folder_.c_str(), kMask);
  for (const std::string& name : supplyNames(folder_)) {
    // Supplies are usually symbolic links to their device folders.
    inotify_add_watch(inotifyFd_, (folder_ + "/" + name).c_str(), kMask);
  }
}

// Empties the queue without looking at the events, since one change or fifty lead to the same
// single callback. The read that finds nothing left ends the loop.
void PowerSupply::Watch::onInotify() {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  while (true) {
    ssize_t n = read(inotifyFd_, buffer, sizeof(buffer));
    if (n > 0) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!changed) return;
  // New supply folders get their own watch (adding one twice is harmless).
  rewatchTree();
  // Called after the new watches are in place: a change made before them is seen when the receiver
  // reads, and one made after them raises another event.
  if (callback_) callback_();
}

void PowerSupply::Watch::onUevent() {
  char buffer[8192];
  bool relevant = false;
  while (true) {
    ssize_t n = recv(ueventFd_, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // "change@/devices/.../power_supply/BAT0\0ACTION=change\0SUBSYSTEM=power_supply\0..."
    std::string_view message(buffer, static_cast<size_t>(n));
    // The message is a run of NUL-separated fields, so the search relies on the view's explicit
    // length; a C string search would stop after the first field.
    if (message.find("SUBSYSTEM=power_supply") != std::string_view::npos) relevant = true;
  }
  // However many matching messages were drained, the callback runs once.
  if (relevant && callback_) callback_();
}

}  // namespace plat
